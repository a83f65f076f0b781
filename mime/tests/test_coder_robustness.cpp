// Hostile input for every coder: random bytes rich in the characters that steer the coders,
// converted into heap areas of exactly the room given, so that the sanitizer build catches any
// write or read outside. Every count stays within the room.
#include "mime/MimeEnvironment.h"
#include "mime/coders/GZip2At.h"
#include "mime/coders/MimeCode.h"
#include "mime/coders/MimeEncodedWord.h"
#include "mime/coders/MimeFieldCode.h"
#include "mime/tests/gzip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns 0 to maxLength bytes; about one in three is any byte at all, the rest come from the
// steering set.
std::string hostile(std::mt19937& random, size_t maxLength)
{
    // Encoded-word delimiters and letters, whitespace and CR LF, address and parameter specials,
    // base64 characters and a few bytes above 0x7f.
    static const char steering[] = "=?BbQq_ \t\r\n\"()<>,;:.\\@AZaz09+/\x80\xc3\xa9\xff";
    std::string out(random() % (maxLength + 1), '\0');
    for (char& c : out)
        c = random() % 3 == 0 ? char(random()) : steering[random() % (sizeof(steering) - 1)];
    return out;
}

// Runs the coder into an area of exactly `room` bytes (GetOutputLength() and smaller ones).
void convertInto(CMimeCodeBase& coder, const std::string& input, bool encode, int roomCut)
{
    coder.SetInput(input.data(), static_cast<int>(input.size()), encode);
    const int length = coder.GetOutputLength();
    ASSERT_GE(length, 0);
    // A cut larger than the announced length gives a room of 0, never a negative one.
    const int room = std::max(0, length - roomCut);
    std::unique_ptr<unsigned char[]> area(new unsigned char[size_t(room) + 1]);
    const int written = coder.GetOutput(area.get(), room);
    // The coder must not report more bytes written than the room it was given.
    ASSERT_LE(written, room);
}

TEST(CoderRobustness, TransferCodersBothWays)
{
    const char* const names[] = {"7bit",       "quoted-printable", "base64", "gzip",
                                 "gzipstream", "x-gzip64",         "EBCDIC"};
    std::mt19937 random(2024);
    // With folding on, the name 7bit yields the folding coder, so that coder is tested too.
    CMimeEnvironment::SetAutoFolding(true);  // the folding 7bit coder too
    for (int round = 0; round < 300; ++round) {
        const std::string input = hostile(random, 600);
        for (const char* name : names) {
            for (bool encode : {false, true}) {
                std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder(name));
                // Every fourth round the room is up to 49 bytes short of what the coder announced.
                convertInto(*coder, input, encode, round % 4 == 0 ? int(random() % 50) : 0);
            }
        }
    }
    // Removes the 7bit and 8bit registrations that auto folding added.
    CMimeEnvironment::RegisterCoder("7bit", nullptr);
    CMimeEnvironment::RegisterCoder("8bit", nullptr);
}

TEST(CoderRobustness, HeaderCodersBothWays)
{
    const char* const names[] = {"Subject", "To", "Content-Type", "X-Tag", "Received"};
    const std::string charsets[] = {
        "", "utf-8", "iso-8859-1", "x-unknown", std::string(61, 'c'), std::string(60, 'c')};
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        const std::string input = hostile(random, 300);
        for (const char* name : names) {
            for (const std::string& charset : charsets) {
                std::unique_ptr<CFieldCodeBase> coder(CMimeEnvironment::CreateFieldCoder(name));
                // Unfolding alternates between rounds, and each charset gets a fresh encoder.
                coder->unfold(round % 2 == 0);
                coder->SetCharset(charset.c_str());
                convertInto(*coder, input, true, round % 5 == 0 ? int(random() % 20) : 0);
            }
            // The decoder gets no charset and a room cut every third round.
            std::unique_ptr<CFieldCodeBase> decoder(CMimeEnvironment::CreateFieldCoder(name));
            convertInto(*decoder, input, false, round % 3 == 0 ? int(random() % 20) : 0);
        }
        // 'x' is neither B nor Q, so the encoded word also meets an unknown encoding letter.
        for (int letter : {'B', 'Q', 'x'}) {
            CMimeEncodedWord word;
            word.SetEncoding(letter, charsets[round % 6].c_str());
            convertInto(word, input, true, 0);
            // The same word object decodes right after encoding, with a room cut of 0 to 6.
            convertInto(word, input, false, round % 7);
        }
    }
}

TEST(CoderRobustness, DamagedGzipFiles)
{
    std::mt19937 random(5);
    std::string plain;
    while (plain.size() < 20000)
        plain += "content line " + std::to_string(plain.size()) + "\r\n";
    const std::string file = mime_test::gzipMember(plain);

    for (int round = 0; round < 500; ++round) {
        // Odd rounds damage two members in a row.
        std::string damaged = file + (round % 2 ? file : std::string());
        // One to four flips; XOR with 1 to 255 always changes the byte.
        for (int flips = 1 + random() % 4; flips > 0; --flips)
            damaged[random() % damaged.size()] ^= char(1 + random() % 255);
        // Truncating to a random length between 0 and the full size, so empty input occurs too.
        damaged.resize(random() % (damaged.size() + 1));
        // An exact-size copy, so a read past the end lands outside the heap block.
        const std::vector<unsigned char> exact(damaged.begin(), damaged.end());
        // Every third round the cap is below 30000, and may be 0.
        const size_t cap =
            round % 3 == 0 ? random() % 30000 : CMimeEnvironment::kDefaultMaxInflatedSize;
        CGZIP2AT<1024> reader(exact.data(), exact.size(), cap);
        ASSERT_LE(reader.size(), cap);
        ASSERT_LE(reader.err(), 1);
        if (reader.data() != nullptr) {
            // A non-null buffer is always followed by a NUL at data()[size()].
            ASSERT_EQ(reader.data()[reader.size()], 0);
        }
    }
}

}  // namespace
