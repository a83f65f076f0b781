// RFC 2047 encoded words: bytes of one charset to "=?charset?B?...?=" / "=?charset?Q?...?="
// words and back.
#pragma once

#include "mime/coders/MimeCode.h"

#include <string>

class CMimeEncodedWord : public CMimeCodeBase {
public:
    // The longest charset name written into a word. Longer names leave almost no room for
    // text in a 75-character word (and none at all from 64 bytes on), so text in such a
    // charset is written unencoded, as with no charset.
    static constexpr size_t kMaxCharsetLength = 60;

    // `letter` is 'B' or 'Q' (either case).
    void SetEncoding(int letter, const char* charset);
    const char* GetCharset() const { return m_strWordCharset.c_str(); }
    // After decoding: the lower-case letter of the first word.
    int GetEncoding() const { return m_nEncoding; }

    // The exact size of the encoded text, so that GetOutput is never cut short.
    int GetEncodeLength() const override;
    int Encode(unsigned char* output, int room) const override;
    // Decodes every word of the input, copies the text between them and drops the white
    // space that separates two words; records the charset of the first word.
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }

    // Appends the encoded words of `length` bytes at `input` to `out` (the bytes unchanged when
    // the charset is empty or too long to use).
    void AppendEncoded(const char* input, int length, std::string& out) const;

    // Whether a charset name may be written into encoded words.
    static bool IsUsableCharset(const std::string& charset)
    {
        return !charset.empty() && charset.size() <= kMaxCharsetLength;
    }

private:
    void appendB(const unsigned char* input, int length, std::string& out) const;
    void appendQ(const unsigned char* input, int length, std::string& out) const;
    // Decodes the word at `p` (which starts with "=?") into the room; false when it is not a
    // B or Q word, and then nothing is consumed or written.
    bool decodeWord(const char*& p, const char* end, unsigned char* output, int room, int& written);

    int m_nEncoding = 0;
    std::string m_strWordCharset;
};
