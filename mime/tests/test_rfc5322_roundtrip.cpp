// Random texts over the characters that matter to the address grammars: nothing crashes, and
// every list that is accepted reads back the same from the header text it writes.
#include "mime/addresses/rfc5321.h"
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Blank runs as one blank: a display name folded twice reads back with a single blank.
std::string collapsed(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

std::string randomText(std::mt19937& rng)
{
    // clang-format off
    static const std::string kPieces[] = {
        "a", "b", "x.org", "@", "<", ">", ",", ";", ":", ".", " ",
        "\"", "\\", "(", ")", "[", "]", "\r\n ", "\t", "=?UTF-8?Q?a?=",
        "j@x.org", "Jay <j@x.org>", "G:", std::string(1, '\0'), "\xc3\xb6",
        "j@x.org", "Jay <j@x.org>", "j@x.org, ", "\"J, K\" ", "G: ", ";"};
    // clang-format on
    std::uniform_int_distribution<size_t> count(0, 12),
        piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::string text;
    for (size_t n = count(rng); n > 0; --n)
        text += kPieces[piece(rng)];
    return text;
}

TEST(Rfc5322RoundTrip, AcceptedListsReadBackTheSame)
{
    std::mt19937 rng(5322);
    int accepted = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string text = randomText(rng);
        rfc5322::MailGroups groups;
        if (!rfc5322::address_list_object::parse(text, groups))
            continue;
        ++accepted;
        rfc5322::MailGroups again;
        ASSERT_TRUE(rfc5322::address_list_object::parse(groups.getRawString(), again))
            << text << " wrote " << groups.getRawString();
        EXPECT_EQ(groups.getMailString(), again.getMailString()) << text;
        EXPECT_EQ(collapsed(groups.getMimeString()), collapsed(again.getMimeString())) << text;

        rfc5322::MailBox box;
        if (box.setRawString(text)) {
            EXPECT_TRUE(rfc5322::MailBox::check(text)) << text;
            EXPECT_EQ(collapsed(box.getMimeMail()),
                      collapsed(rfc5322::MailBox(box.getRawString()).getMimeMail()))
                << text;
        }
        rfc5321::MailBox path;
        if (path.set(text)) {
            EXPECT_TRUE(rfc5321::check(text) || text.empty() ||
                        rfc5321::MailBox::is_empty_address(text));
        }
    }
    EXPECT_GT(accepted, 500);
}

}  // namespace
