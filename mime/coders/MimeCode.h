// The coder protocol of the MIME library and the byte-level transfer coders.
//
// Every coder follows the same calling order:
//   1. set mode flags where the kind has them;
//   2. SetInput(bytes, count, encode?);
//   3. GetOutputLength() gives the size of an output area that is large enough;
//   4. GetOutput(area, size) writes at most `size` bytes and returns the count written
//      (a negative count only from the compressed coders of MimeCodeGZip.h).
// Coders never keep a copy of their input: the range must outlive GetOutput.
// Coders made by CMimeEnvironment are owned by the caller and destroyed through this base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMimeCodeBase {
public:
    CMimeCodeBase() = default;
    virtual ~CMimeCodeBase() = default;

    // A null pointer or a negative count is taken as no input.
    virtual void SetInput(const char* input, int length, bool encoding);
    virtual int GetEncodeLength() const { return m_nInputLength; }
    virtual int GetDecodeLength() const { return m_nInputLength; }
    // The plain copy: min(room, input length) bytes.
    virtual int Encode(unsigned char* output, int room) const;
    virtual int Decode(unsigned char* output, int room);

    int GetOutputLength() const { return m_bEncoding ? GetEncodeLength() : GetDecodeLength(); }
    int GetOutput(unsigned char* output, int room)
    {
        return m_bEncoding ? Encode(output, room) : Decode(output, room);
    }

    bool IsEncoding() const { return m_bEncoding; }

    // Whether decoding gives the input bytes unchanged (the plain copy and "7bit"): a reader
    // may then use the input in place of a decoded copy.
    virtual bool DecodesVerbatim() const { return true; }
    // Whether decoding inflates compressed input, so that its output is not bounded by the
    // input's size (the coders of MimeCodeGZip.h).
    virtual bool Inflates() const { return false; }
    // The most bytes that inflating may produce, below the environment's own cap; set before
    // SetInput. Coders that do not inflate ignore it.
    void SetInflateLimit(size_t bytes) { m_nInflateLimit = bytes; }

    // Runs `coder` over `input` in one direction and returns the output cut to the count
    // written (empty on a negative count or an input of 2 GiB or more).
    static std::string Convert(CMimeCodeBase& coder, const std::string& input, bool encode);

    static CMimeCodeBase* CreateObject() { return new CMimeCodeBase; }

protected:
    // Copies min(room, size) bytes of `source`; returns that count (sizes clamped to int).
    static int CopyOut(const void* source, size_t size, unsigned char* output, int room);
    static int ClampSize(size_t size);
    // The inflate limit in force: the lower of SetInflateLimit's and the environment's cap.
    size_t InflateLimit() const;

    const char* m_pInput = nullptr;
    int m_nInputLength = 0;
    bool m_bEncoding = false;
    size_t m_nInflateLimit = SIZE_MAX;
};

// "7bit"/"8bit" with line folding: lines longer than 76 columns break before white space.
class CMimeCode7bit : public CMimeCodeBase {
public:
    int GetEncodeLength() const override;
    int Encode(unsigned char* output, int room) const override;

    static CMimeCodeBase* CreateObject() { return new CMimeCode7bit; }
};

// "quoted-printable" (RFC 2045), also the Q text of header words in header mode.
class CMimeCodeQP : public CMimeCodeBase {
public:
    // true: CR and LF are encoded too (binary content).
    void QuoteLineBreak(bool on) { m_bQuoteLineBreak = on; }
    // true: '_' decodes as a space (RFC 2047 Q words).
    void headerField(bool on) { m_bHeaderField = on; }

    int GetEncodeLength() const override;
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }

    // Decodes `length` bytes into at most `room` bytes; returns the count written.
    static int DecodeBytes(const char* input, int length, unsigned char* output, int room,
                           bool headerField);

    static std::string EncodeString(const std::string& text);
    static std::string DecodeString(const std::string& text);

    static CMimeCodeBase* CreateObject() { return new CMimeCodeQP; }

    static const char s_QPTable[17];

private:
    bool m_bQuoteLineBreak = false;
    bool m_bHeaderField = false;
};

// "base64" (RFC 2045).
class CMimeCodeBase64 : public CMimeCodeBase {
public:
    // true (default): CR LF after every 76 characters and at the end of the text.
    void AddLineBreak(bool on) { m_bAddLineBreak = on; }

    int GetEncodeLength() const override;
    int GetDecodeLength() const override;
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }

    // 0-63 for the alphabet, 64 for anything else.
    static int DecodeBase64Char(unsigned int c);

    // Skips CR, LF, SP and HT; stops at the first other byte outside the alphabet ('=' too).
    // Returns the count written, at most `room`.
    static int DecodeBytes(const char* input, int length, unsigned char* output, int room);
    // Encodes without line breaks; returns the count written, at most `room`.
    static int EncodeBytes(const unsigned char* input, int length, unsigned char* output, int room,
                           bool lineBreaks);

    static std::string EncodeString(const std::string& bytes);
    // The 16-bit units of `text`, two bytes each, least significant first.
    static std::string EncodeWString(const std::u16string& text);
    static std::string DecodeString(const std::string& text);
    static std::u16string DecodeWString(const std::string& text);

    static CMimeCodeBase* CreateObject() { return new CMimeCodeBase64; }

    static const char s_Base64Table[65];

private:
    bool m_bAddLineBreak = true;
};

// "EBCDIC": EBCDIC bytes to ISO-8859-1; encoding is the plain copy.
class CMimeCodecEBCDIC : public CMimeCodeBase {
public:
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }

    static CMimeCodeBase* CreateObject() { return new CMimeCodecEBCDIC; }

    static const unsigned char os_toascii[256];
};
