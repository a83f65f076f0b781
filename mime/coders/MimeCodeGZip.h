// Compressed transfer encodings: "gzip" (a gzip file, decoding only), "gzipstream" (a zlib
// stream) and "x-gzip64" (a zlib stream in one line of base64). Inflated output never grows
// beyond CMimeEnvironment::GetMaxInflatedSize(), nor beyond the coder's own inflate limit.
#pragma once

#include "mime/coders/GZip2At.h"
#include "mime/coders/MimeCode.h"

#include <zlib.h>

#include <memory>
#include <vector>

class CMimeCodeGZip : public CMimeCodeBase {
public:
    // Decoding inflates the whole input here.
    void SetInput(const char* input, int length, bool encoding) override;
    int GetEncodeLength() const override { return 0; }
    int GetDecodeLength() const override;
    int Encode(unsigned char*, int) const override { return 0; }
    // Copies what was inflated, also after damage (then a warning is logged).
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }
    bool Inflates() const override { return true; }

    static CMimeCodeBase* CreateObject() { return new CMimeCodeGZip; }

private:
    std::unique_ptr<CGZIP2AT<1024>> m_pReader;
};

// One compressor (level 9, sync-flushed, never finished) and one decompressor; Init sets
// them up, Uninit (or the destructor) ends them.
class CZLibStream {
public:
    CZLibStream() = default;
    ~CZLibStream() { Uninit(); }
    CZLibStream(const CZLibStream&) = delete;
    CZLibStream& operator=(const CZLibStream&) = delete;

    bool Init();
    void Uninit();
    // Appends the compressed input to `output`, ending at a sync-flush point.
    bool Pack(const char* input, unsigned int length, std::vector<char>& output);
    // Replaces `output` with the inflated input: until the input is used up, the stream
    // ends, an error, or `limit` bytes.
    bool Unpack(const char* input, unsigned int length, std::vector<char>& output, size_t limit);

private:
    z_stream m_inflate{};
    z_stream m_deflate{};
    bool m_bInflateReady = false;
    bool m_bDeflateReady = false;
};

class CMimeCodeGZipStream : public CMimeCodeBase {
public:
    CMimeCodeGZipStream() { m_stream.Init(); }

    void SetInput(const char* input, int length, bool encoding) override;
    int GetEncodeLength() const override { return ClampSize(m_vecOutput.size()); }
    int GetDecodeLength() const override { return ClampSize(m_vecOutput.size()); }
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }
    bool Inflates() const override { return true; }

    static CMimeCodeBase* CreateObject() { return new CMimeCodeGZipStream; }

private:
    bool m_bResult = false;
    std::vector<char> m_vecOutput;
    CZLibStream m_stream;
};

class CMimeCodeGZipStream64 : public CMimeCodeBase {
public:
    void SetInput(const char* input, int length, bool encoding) override;
    int GetEncodeLength() const override { return ClampSize(m_vecOutput.size()); }
    int GetDecodeLength() const override { return ClampSize(m_vecOutput.size()); }
    // -1 when one of the two steps failed.
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }
    bool Inflates() const override { return true; }

    static CMimeCodeBase* CreateObject() { return new CMimeCodeGZipStream64; }

private:
    bool m_bResult = false;
    std::vector<char> m_vecOutput;
};
