/*
 * Checks that IDT reads date-time texts into seconds, zone offset and milliseconds, writes them
 * back, and refuses malformed texts without reading past their end. The fixture pins TZ to a zone
 * with summer time for each test and restores it afterwards, so the local-time cases give the same
 * offsets on any machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Common/codec/IDT.h"

namespace {

// Local-time cases are read in a zone with summer time, whatever the machine is set to.
class IdtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_saved = tz ? tz : "";
        // Whether TZ was set is kept apart from its text, so an unset TZ is unset again rather
        // than set to an empty string.
        m_had = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        // tzset makes the C library read the new TZ; without it, local-time conversion could keep
        // using the old zone.
        tzset();
    }
    void TearDown() override
    {
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_saved;
    bool m_had = false;
};

const long long k20200301T090507Z = 1583053507;

}  // namespace

TEST_F(IdtTest, ParsesAndWritesBack)
{
    struct Case {
        const char* text;
        long long time;
        int offset;
        int millis;
        unsigned flags;
        const char* asParsed;  // written with 0x100
    };
    // An offset of +0130 is 5400 seconds, so the UTC time is 5400 less, and Z gives an offset of
    // -1. Fractions keep only milliseconds: .5 is 500, and digits past the third are dropped.
    // Berlin is 3600 seconds ahead on 1 March and 7200 on 1 July.
    const Case cases[] = {
        {"2020-03-01T09:05:07Z", k20200301T090507Z, -1, 0, 0xF2, "2020-03-01T09:05:07Z"},
        {"2020-03-01T09:05:07+0130", k20200301T090507Z - 5400, 5400, 0, 0xF3,
         "2020-03-01T09:05:07+0130"},
        {"2020-03-01T09:05:07-0130", k20200301T090507Z + 5400, -5400, 0, 0xF3,
         "2020-03-01T09:05:07-0130"},
        {"20200301T090507Z", k20200301T090507Z, -1, 0, 0x52, "2020-03-01T09:05:07Z"},
        {"2020-03-01T09:05:07.5Z", k20200301T090507Z, -1, 500, 0xF6, "2020-03-01T09:05:07.500Z"},
        {"2020-03-01T09:05:07.25Z", k20200301T090507Z, -1, 250, 0xF6, "2020-03-01T09:05:07.250Z"},
        {"2020-03-01T09:05:07.123456789012Z", k20200301T090507Z, -1, 123, 0xF6,
         "2020-03-01T09:05:07.123Z"},
        // Local time of the machine (Berlin: +0100 in winter, +0200 in summer).
        {"2020-03-01T09:05:07", k20200301T090507Z - 3600, 3600, 0, 0xF1, "2020-03-01T09:05:07"},
        {"20200301090507", k20200301T090507Z - 3600, 3600, 0, 0x51, "2020-03-01T09:05:07"},
        {"2020-07-01T12:00:00", 1593604800 - 7200, 7200, 0, 0xF1, "2020-07-01T12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IDT t;
        ASSERT_TRUE(t.set(c.text, IDT::FromText));
        EXPECT_EQ(c.time, t.m_time);
        EXPECT_EQ(c.offset, t.m_zoneOffset);
        EXPECT_EQ(c.millis, t.m_milliSeconds);
        EXPECT_EQ(c.flags, t.m_flags);
        EXPECT_EQ(c.asParsed, t.as_str(IDT::AsParsed));
    }
}

TEST_F(IdtTest, UtcTextOfAnyValue)
{
    IDT t;
    ASSERT_TRUE(t.set("2020-03-01T10:35:07+0130", IDT::FromText));
    // 10:35:07 at +0130 is 09:05:07 in UTC.
    EXPECT_EQ("2020-03-01T09:05:07Z", t.as_str(IDT::UtcText, -1));
    EXPECT_EQ("", IDT().as_str(IDT::UtcText));
    IDT utc;
    utc.set("2020-03-01T09:05:07Z", IDT::FromText);
    EXPECT_EQ("", utc.as_str(IDT::Zoned | IDT::Date));  // zoned, but no offset known
}

TEST_F(IdtTest, RefusedTextsLeaveTheValueUnset)
{
    const char* refused[] = {
        "2020-03-01",
        "2020-03-01T09:05",
        "2020-03-01T09:05:07+01:30",
        "2020-03-01T09:05:07,5Z",
        "2020",
        "2020-03-01T09:05:07Zjunk",
        "2020-03-01T09:05:0",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        IDT t;
        // A valid value is set first, so a refused text is seen to clear it rather than leave it
        // as it was.
        t.set("2020-03-01T09:05:07Z", IDT::FromText);
        EXPECT_FALSE(t.set(text, IDT::FromText));
        EXPECT_FALSE(t.ok());
    }
}

TEST_F(IdtTest, EmptyTextKeepsTheValue)
{
    IDT t;
    EXPECT_FALSE(t.set("", IDT::FromText));
    ASSERT_TRUE(t.set("2020-03-01T09:05:07Z", IDT::FromText));
    // Empty text is refused on an unset value but accepted on a set one, which it leaves
    // unchanged.
    EXPECT_TRUE(t.set("", IDT::FromText));
    EXPECT_EQ(k20200301T090507Z, t.m_time);
}

TEST_F(IdtTest, NeverReadsPastTheText)
{
    // Every prefix of a full text is parsed from a buffer of exactly its length (ASan checks).
    const std::string full = "2020-03-01T09:05:07.123+0130";
    // Only the full text's result is checked; the shorter prefixes must just not read past their
    // end.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::string prefix = full.substr(0, n);
        IDT t;
        t.set(prefix, IDT::FromText);
    }
    IDT t;
    EXPECT_TRUE(t.set(full, IDT::FromText));
}
