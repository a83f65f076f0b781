/*
 * Turns a failed non-blocking entry into a thrown TryMutexException.
 */
#include "Common/CriticalSection.h"

#include "Common/CoreException.h"

void TryCriticalSection::tryLock()
{
    if (!tryEnter())
        throw core::TryMutexException();
}
