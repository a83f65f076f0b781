/*
 * Turns tryEnter's refusal into a thrown core::TryMutexException.
 */
#include "Common/threads/CriticalSection.h"

#include "Common/threads/CoreException.h"

void TryCriticalSection::tryLock()
{
    if (!tryEnter())
        throw core::TryMutexException();
}
