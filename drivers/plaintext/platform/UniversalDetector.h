// The character-set detector over libuchardet's C interface (the detector class the system was
// written against is not shipped on this platform). It keeps the name the detector reports.
#pragma once

#include <string>

struct uchardet;

namespace charset {

class CUniversalDetector {
public:
    CUniversalDetector();
    virtual ~CUniversalDetector();
    CUniversalDetector(const CUniversalDetector&) = delete;
    CUniversalDetector& operator=(const CUniversalDetector&) = delete;

    // Feeds the bytes and ends the input. False when the detector could not take them (it
    // could not be allocated, or its probers could not); the name is then empty.
    bool Detect(const char* data, unsigned int length);
    // The reported name as the detector spells it; empty when nothing was reported.
    std::string result() const { return m_name; }

protected:
    // Non-zero on failure.
    virtual int HandleData(const char* data, unsigned int length);
    // Ends the input and reports a name when the detector has one.
    virtual void DataEnd();
    virtual void Report(const char* name);
    virtual void Reset();

private:
    uchardet* m_detector;
    std::string m_name;
};

}  // namespace charset
