/*
 * Wraps one libuchardet handle, made in the constructor and freed in the destructor. Detect feeds
 * the bytes, then DataEnd ends the input and hands any non-empty charset name to Report, which
 * stores it for result(); Reset clears both the handle's state and the name.
 */
#include "drivers/plaintext/platform/UniversalDetector.h"

#include <uchardet/uchardet.h>

namespace charset {

CUniversalDetector::CUniversalDetector() : m_detector(uchardet_new()) {}

CUniversalDetector::~CUniversalDetector()
{
    if (m_detector)
        uchardet_delete(m_detector);
}

bool CUniversalDetector::Detect(const char* data, unsigned int length)
{
    // On a failed feed DataEnd is skipped, so the stored name keeps its earlier value.
    if (HandleData(data, length) != 0)
        return false;
    DataEnd();
    return true;
}

int CUniversalDetector::HandleData(const char* data, unsigned int length)
{
    if (!m_detector)
        return -1;
    return uchardet_handle_data(m_detector, data, length);
}

void CUniversalDetector::DataEnd()
{
    uchardet_data_end(m_detector);
    const char* name = uchardet_get_charset(m_detector);
    if (name && *name)
        Report(name);
}

void CUniversalDetector::Report(const char* name) { m_name = name; }

void CUniversalDetector::Reset()
{
    if (m_detector)
        uchardet_reset(m_detector);
    m_name.clear();
}

}  // namespace charset
