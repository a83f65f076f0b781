// Test port program for the codec cross-check: reads {packet, 4} frames of 131 and a term
// from standard input, decodes each term with the codec and answers with its re-encoding
// (131 and the term), or with {error, Text} when the codec refuses the term.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/ErlUtils.h"
#include "Common/codec/ipcparams.h"
#include "Common/tests/codec_copy_term.h"

namespace {

bool readFully(void* buf, size_t n)
{
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t got = ::read(0, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeFully(const void* buf, size_t n)
{
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = ::write(1, p, n);
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

CIPCParams errorReply(const std::string& text)
{
    CIPCParams body, reply;
    body.add(atom_string("error"));
    body.add(text);
    reply.add(body, E_IPC_SMALL_TUPLE_EXT);
    return reply;
}

CIPCParams answer(const std::vector<unsigned char>& frame)
{
    CIPCParams in, out;
    in.add_buffer(frame.data() + 1, frame.size() - 1);  // the version byte is not looked at
    in.reset_pos();
    try {
        if (!codec_copy::copyTerm(in, out))
            return errorReply("refused");
        if (!in.empty())
            return errorReply("trailing bytes");
        return out;
    } catch (const Utils::Serializer::exception&) {
        return errorReply("cut short");
    } catch (const PortException& e) {
        return errorReply(e.atom() + ": " + e.msg());
    }
}

}  // namespace

int main()
{
    for (;;) {
        unsigned char head[4];
        if (!readFully(head, 4))
            return 0;
        uint32_t length = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                          (uint32_t(head[2]) << 8) | head[3];
        if (length == 0)
            return 0;
        std::vector<unsigned char> frame(length);
        if (!readFully(frame.data(), length))
            return 0;
        CIPCParams reply = answer(frame);
        uint32_t size = reply.adv.size() + 1;
        unsigned char out[5] = {
            static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
            static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size), 131};
        if (!writeFully(out, 5) || !writeFully(reply.adv.lpdata(), reply.adv.size()))
            return 1;
    }
}
