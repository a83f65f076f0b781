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

// `depth` attached messages, each a multipart whose attached message is followed by `siblings`
// small JSON parts; the deepest holds a binary attachment of `payload` bytes, which no converter
// takes.
std::string chain(int depth, int siblings, size_t payload)
{
    std::string inner = "Content-Type: application/octet-stream; name=\"blob.bin\"\r\n\r\n" +
                        std::string(payload, 'x');
    for (int i = depth; i >= 0; --i) {
        const std::string delimiter = "\r\n--b" + std::to_string(i) + "x";
        std::string level = "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) +
                            "x\r\n\r\n" + delimiter.substr(2) + "\r\n";
        if (i == 0)
            level += "Content-Type: text/plain\r\n\r\ntop" + delimiter + "\r\n";
        level += "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n" + inner;
        for (int j = 0; j < siblings; ++j)
            level += delimiter + "\r\n" + jsonPart();
        inner = level + delimiter + "--\r\n";
    }
    return inner;
}

struct Answer {
    std::string text;
    size_t peak;  // the most bytes held beyond those held before
};

Answer withAttachments(const std::string& message)
{
    binary_buffer data(message.size());
    std::copy(message.begin(), message.end(), data.data());
    Answer answer;
    const size_t before = g_held.load();
    g_peak = before;
    IPCResponse<std::string> reply = boost::make_shared<PlaintextInterface>()->objectToText(
        true, data, "message/rfc822", "", "");
    answer.peak = g_peak.load() - before;
    answer.text = reply.m_value;
    return answer;
}

TEST(ObjectMemory, AttachedMessagesWithSiblingsHoldTwoLevelsAtATime)
{
    const size_t payload = 200000;
    const int saved = CMimeBody::maxNesting();
    CMimeBody::setMaxNesting(100);
    for (int siblings : {1, 3}) {
        for (int depth : {8, 32, 64}) {
            const std::string message = chain(depth, siblings, payload);
            const Answer answer = withAttachments(message);
            // Each attached message and its multipart count a level each.
            const int reached = std::min(depth + 1, CMimeBody::maxNesting() / 2);
            std::string expected = "top\r\n";
            for (int i = 0; i < reached * siblings; ++i)
                expected += (i ? "\r\n" : "") + kJson;
            EXPECT_EQ(expected, answer.text) << "depth " << depth << ", siblings " << siblings;
            const size_t leaves = payload + depth * siblings * kJson.size();
            EXPECT_LE(answer.peak, 4 * message.size() + leaves)
                << "depth " << depth << ", siblings " << siblings << ": " << answer.peak
                << " bytes held for a message of " << message.size();
        }
    }
    CMimeBody::setMaxNesting(saved);
}

}  // namespace
