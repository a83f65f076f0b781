/*
 * Tests salvor::salvageInflate end to end on bodies from the fixtures. It covers exact answers for
 * healthy, multi-member, padded and truncated bodies, how much text survives deliberate damage
 * with and without retry history, and the output and retry-work limits. The salvage helper passes
 * limits and an optional report through and returns the result as a string.
 */
#include "ports/salvor/Salvage.h"
#include "ports/salvor/tests/GzipFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace salvor_fixtures;

std::string salvage(const Bytes& body, const salvor::SalvageLimits& limits = {},
                    salvor::SalvageReport* report = nullptr)
{
    return asString(salvor::salvageInflate(body, limits, report));
}

// An FEXTRA header with XLEN little-endian and xlen filler bytes, followed by no deflate data.
Bytes withExtra(std::size_t xlen)
{
    Bytes h = gzipFixedHeader(0x04);
    h.push_back(static_cast<char>(xlen & 0xff));
    h.push_back(static_cast<char>(xlen >> 8));
    h.resize(h.size() + xlen, 'x');
    return h;
}

// Flags 0x18 select a name and a comment, each ending in a zero byte.
Bytes withNameAndComment()
{
    Bytes h = gzipFixedHeader(0x18);
    const std::string fields = std::string("notes.txt") + '\0' + "a comment" + '\0';
    h.insert(h.end(), fields.begin(), fields.end());
    return h;
}

Bytes prefix(const Bytes& body, std::size_t n) { return Bytes(body.begin(), body.begin() + n); }

const std::string kHello = "Hello, world!\n";
// 1000 bytes of repeated digits, enough for a stored block cut short at 500.
const std::string kDigits = [] {
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += "0123456789";
    return s;
}();

struct ExactCase {
    const char* name;
    Bytes body;
    std::string expected;
};

class SalvageExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(SalvageExact, AnswersExactlyTheRecoverableContent)
{
    EXPECT_EQ(GetParam().expected, salvage(GetParam().body));
}

// ExtraLengthCutShort keeps 11 bytes, one of the two XLEN bytes, and yields nothing; zeros, noise
// or a cut trailer after a complete member must add nothing and lose nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SalvageExact,
    ::testing::Values(
        ExactCase{"Empty", {}, ""}, ExactCase{"ThreeBytes", {'\x1f', '\x8b', '\x08'}, ""},
        ExactCase{"HeaderOnly", gzipFixedHeader(0), ""},
        ExactCase{"HealthyMemberAddsNothingAfterIt", gzipMember(kHello), kHello},
        ExactCase{"ExtraFieldOf300", gzipMember(kHello, withExtra(300)), kHello},
        ExactCase{"NameAndComment", gzipMember(kHello, withNameAndComment()), kHello},
        ExactCase{"ExtraLengthCutShort", prefix(withExtra(300), 11), ""},
        ExactCase{
            "ConcatenatedMembers",
            concat(gzipMember("first part "), gzipMember("second part", withNameAndComment())),
            "first part second part"},
        ExactCase{"ZeroPaddingAfterMember", concat(gzipMember(kHello), Bytes(4096, 0)), kHello},
        ExactCase{"NoiseAfterMember", concat(gzipMember(kHello), noise(3000, 5)), kHello},
        ExactCase{"TrailerCutShort", prefix(gzipMember(kHello), gzipMember(kHello).size() - 3),
                  kHello},
        // A stored block: 10 header bytes, 5 block header bytes, then the bytes as they are.
        ExactCase{"StoredBlockCutShort", prefix(gzipMember(kDigits, 0), 10 + 5 + 500),
                  kDigits.substr(0, 500)}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

const std::string& prose200k()
{
    // Built once and shared, since several tests compress the same 200000-byte text.
    static const std::string text = proseText(200000, 7);
    return text;
}

// Length of the shared leading run, the measure of how much text before the damage came back
// intact.
std::size_t commonPrefix(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

TEST(SalvageDamaged, FlippedByteKeepsStartAndLaterStretch)
{
    const std::string& text = prose200k();
    Bytes body = gzipMember(text);
    // One byte a tenth of the way in is changed; at least 16000 leading bytes must survive, and
    // the last 20000 characters must reappear somewhere later in the result.
    body[body.size() / 10] ^= 0x5a;
    const std::string out = salvage(body);
    EXPECT_GE(commonPrefix(text, out), 16000u);
    EXPECT_TRUE(contains(out, text.substr(text.size() - 20000)));
}

TEST(SalvageDamaged, KeepsWhatTheFailingCallDecodedBeforeTheDamage)
{
    // Here zlib notices the damage: the inflate call that meets the hole has already
    // written some 16 KB of good text.
    const std::string& text = prose200k();
    Bytes body = gzipMember(text);
    // 1000 zero bytes starting a tenth of the way into the body.
    std::fill(body.begin() + body.size() / 10, body.begin() + body.size() / 10 + 1000, 0);
    salvor::SalvageReport report;
    const std::string out = salvage(body, {}, &report);
    EXPECT_GT(report.retries, 0u);
    EXPECT_GE(commonPrefix(text, out), 16000u);
}

TEST(SalvageDamaged, HistoryLetsRetryTakeHoldAtTheNextFlushPoint)
{
    // A stream flushed as it was produced has byte-aligned blocks a retry can land on, but
    // their back-references reach behind the damage: only with history do they resolve.
    const std::string text = proseText(300000, 3);
    // Sync flushes every 16384 input bytes give byte-aligned restart points; the hole sits at 60
    // percent of the compressed body.
    Bytes body = gzipMember(text, gzipFixedHeader(0), 6, 16384);
    const std::size_t hole = body.size() * 6 / 10;
    std::fill(body.begin() + hole, body.begin() + hole + 1000, 0);
    salvor::SalvageLimits without;
    without.retryHistory = false;
    salvor::SalvageReport plain;
    salvor::SalvageReport withHistory;
    const std::string outPlain = salvage(body, without, &plain);
    const std::string outHistory = salvage(body, {}, &withHistory);
    // Without history under two thirds of the text comes back, and with it over 98 percent in
    // fewer retries; the intact prefix before the hole must match either way.
    EXPECT_LT(outPlain.size(), text.size() * 2 / 3);
    EXPECT_GT(outHistory.size(), text.size() * 98 / 100);
    EXPECT_LT(withHistory.retries, plain.retries);
    EXPECT_EQ(commonPrefix(text, outPlain), commonPrefix(text, outHistory));
}

TEST(SalvageHealthy, MemberOverManyOutputStepsEqualsZlibOutput)
{
    // 2 << 20 is 2 MiB; a healthy member of that size must come back as one member with no
    // retries.
    const std::string text = proseText(2 << 20, 11);
    salvor::SalvageReport report;
    EXPECT_TRUE(text == salvage(gzipMember(text), {}, &report));
    EXPECT_EQ(1u, report.members);
    EXPECT_EQ(0u, report.retries);
}

TEST(SalvageLimits, ResultLargerThanLimitIsRefused)
{
    const Bytes body = gzipMember(kDigits);
    salvor::SalvageLimits limits;
    // The limit is inclusive: a result of exactly maxOutput passes, and one byte more throws.
    limits.maxOutput = kDigits.size();
    EXPECT_EQ(kDigits, salvage(body, limits));
    limits.maxOutput = kDigits.size() - 1;
    EXPECT_THROW(salvage(body, limits), salvor::OutputTooLarge);
}

// The work is counted, not timed: the retries decode no more than the budget (how long that
// takes: salvor_bench, salvor_inflate/crafted_worst_case_1MB).
TEST(SalvageLimits, CraftedWorstCaseStopsWithinItsBudget)
{
    const Bytes body = craftedWorstCase(1 << 20);
    salvor::SalvageLimits limits;
    salvor::SalvageReport report;
    EXPECT_EQ("", salvage(body, limits, &report));
    // The allowance grows with the body: retryFactor bytes of work per body byte, plus retryBase.
    const std::size_t budget = body.size() * limits.retryFactor + limits.retryBase;
    EXPECT_TRUE(report.budgetSpent);
    EXPECT_LE(report.retryWork, budget + body.size() + 16);  // the last retry may overrun
}

TEST(SalvageDamaged, RandomDamageKeepsEverythingBeforeIt)
{
    // Whatever the damage, the content in front of it comes back whole and the call ends.
    const std::string text = proseText(40000, 9);
    const Bytes healthy = gzipMember(text);
    const Bytes junk = noise(4096, 17);
    for (std::size_t i = 0; i < 300; ++i) {
        Bytes body = healthy;
        // Offsets start at 10 so the fixed header stays intact; the step of 7919 spreads the 300
        // trials over the body, and len runs from 1 to 64.
        const std::size_t at = 10 + (i * 7919) % (body.size() - 10);
        const std::size_t len = 1 + (i * 31) % 64;
        for (std::size_t k = 0; k < len && at + k < body.size(); ++k)
            body[at + k] = junk[(i + k) % junk.size()];
        // Salvaging only the bytes before the damage sets the bar: once the damaged bytes and
        // everything after them are added, no less of the leading text may come back.
        const std::size_t intact =
            commonPrefix(text, asString(salvor::salvageInflate(prefix(body, at))));
        const std::string out = salvage(body);
        ASSERT_GE(commonPrefix(text, out), intact) << "damage at " << at;
    }
}

}  // namespace
