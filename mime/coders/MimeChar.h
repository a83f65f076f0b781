// ASCII character classes shared by every MIME parser and coder.
//
// One class byte per ASCII code; bytes from 0x80 up belong to no class. Every test checks
// c < 0x80 before it looks into the 128-entry table.
#pragma once

class CMimeChar {
public:
    enum {
        CONTROL = 0x01,      // 0x00-0x1F and DEL
        SPACE = 0x02,        // HT, LF, VT, FF, CR, SP
        PRINTABLE = 0x04,    // letters and digits
        PUNCTUATION = 0x10,  // visible characters that are neither letter nor digit
        SPECIAL = 0x20,      // ( ) < > @ , ; : \ " . [ ] =
        HEXDIGIT = 0x40      // 0-9 and upper-case A-F
    };

    static const unsigned char m_aCharTbl[128];

    static bool IsNonAscii(unsigned char c) { return c >= 0x80; }
    static bool IsControl(unsigned char c) { return hasClass(c, CONTROL); }
    static bool IsSpace(unsigned char c) { return hasClass(c, SPACE); }
    // Letters and digits only: punctuation and space are not "printable" here.
    static bool IsPrintable(unsigned char c) { return hasClass(c, PRINTABLE); }
    static bool IsHexDigit(unsigned char c) { return hasClass(c, HEXDIGIT); }
    static bool IsSpecial(unsigned char c) { return hasClass(c, SPECIAL); }
    // Every non-ASCII byte, and every byte above SP that is not special (DEL included).
    static bool IsToken(unsigned char c) { return c >= 0x80 || (c > 0x20 && !IsSpecial(c)); }

private:
    static bool hasClass(unsigned char c, unsigned char mask)
    {
        return c < 0x80 && (m_aCharTbl[c] & mask) != 0;
    }
};
