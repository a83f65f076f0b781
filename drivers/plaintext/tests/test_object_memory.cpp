// What "object_to_text" holds at its peak: every allocation of this test binary is counted (the
// global operator new is replaced here), and a message whose attached messages are chained, each
// level with a later part beside its attached message, must stay within four times its size
// plus its decoded leaves at any depth. The contents stay under the MIME library's threshold for
// mapped blocks, so that every byte goes through operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "drivers/plaintext/PlaintextInterface.h"
#include "mime/entity/MimeBody.h"

namespace {

std::atomic<size_t> g_held{0};
std::atomic<size_t> g_peak{0};

void* counted(void* block)
{
    if (block) {
        const size_t held = g_held += malloc_usable_size(block);
        size_t peak = g_peak.load();
        while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
        }
    }
    return block;
}

void release(void* block) noexcept
{
    if (block) {
        g_held -= malloc_usable_size(block);
        std::free(block);
    }
}

}  // namespace

void* operator new(size_t size)
{
    if (void* block = counted(std::malloc(size ? size : 1)))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return counted(std::malloc(size ? size : 1));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return counted(std::malloc(size ? size : 1));
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace {

const std::string kJson = "{\"a\": 1}";

std::string jsonPart() { return "Content-Type: application/json; name=\"a.json\"\r\n\r\n" + kJson; }

// `depth` attached messages, each a multipart whose attached message is followed by a small
// JSON part; the deepest holds a binary attachment of `payload` bytes, which no converter takes.
std::string chain(int depth, size_t payload)
{
    std::string inner = "Content-Type: application/octet-stream; name=\"blob.bin\"\r\n\r\n" +
                        std::string(payload, 'x');
    for (int i = depth; i >= 0; --i) {
        const std::string boundary = "b" + std::to_string(i) + "x";
        inner = "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary +
                "\r\n" +
                (i == 0 ? "Content-Type: text/plain\r\n\r\ntop\r\n--" + boundary + "\r\n"
                        : std::string()) +
                "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n" + inner + "\r\n--" +
                boundary + "\r\n" + jsonPart() + "\r\n--" + boundary + "--\r\n";
    }
    return inner;
}

// The most bytes held beyond those held before, while `call` runs.
template <class Call>
size_t peakOf(Call call)
{
    const size_t before = g_held.load();
    g_peak = before;
    call();
    return g_peak.load() - before;
}

std::string withAttachments(const std::string& message)
{
    binary_buffer data(message.size());
    std::copy(message.begin(), message.end(), data.data());
    std::string text;
    const size_t peak = peakOf([&] {
        IPCResponse<std::string> reply = boost::make_shared<PlaintextInterface>()->objectToText(
            true, data, "message/rfc822", "", "");
        text = static_cast<const std::string&>(reply.m_value);
    });
    return text + "|" + std::to_string(peak);
}

TEST(ObjectMemory, AttachedMessagesWithSiblingsHoldTwoLevelsAtATime)
{
    const size_t payload = 200000;
    const int saved = CMimeBody::maxNesting();
    CMimeBody::setMaxNesting(100);
    for (int depth : {8, 32, 64}) {
        const std::string message = chain(depth, payload);
        const std::string answer = withAttachments(message);
        const size_t bar = answer.rfind('|');
        const size_t peak = std::stoul(answer.substr(bar + 1));
        // Each attached message and its multipart count a level each.
        const int reached = std::min(depth + 1, CMimeBody::maxNesting() / 2);
        std::string expected = "top\r\n";
        for (int i = 0; i < reached; ++i)
            expected += (i ? "\r\n" : "") + kJson;
        EXPECT_EQ(expected, answer.substr(0, bar)) << "depth " << depth;
        const size_t leaves = payload + depth * kJson.size();
        EXPECT_LE(peak, 4 * message.size() + leaves)
            << "depth " << depth << ": " << peak << " bytes held for a message of "
            << message.size();
    }
    CMimeBody::setMaxNesting(saved);
}

}  // namespace
