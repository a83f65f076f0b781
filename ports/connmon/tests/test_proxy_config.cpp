// ProxyConfig: texts by exact name, numbers read as far as they go and saturated.
#include <gtest/gtest.h>

#include "ports/connmon/runtime/ProxyConfig.h"

namespace {

// Each name is read as int and as uint32 with 77 as the default. Leading digits are read and the
// rest ignored, and text with no digits reads as 0. Values beyond the type saturate, and a
// negative reads as 0 for uint32. A missing or differently cased name gives the default.
TEST(ProxyConfig, GettersReadStoredTextsOrGiveTheDefault)
{
    ProxyConfig config;
    config.setString("n", "12abc");
    config.setString("word", "abc");
    config.setString("big", "99999999999999");
    config.setString("negative", "-5");
    struct Case {
        const char* name;
        int asInt;
        uint32_t asUint32;
    } cases[] = {
        {"n", 12, 12},
        {"word", 0, 0},  // stored: 0, not the default
        {"big", 2147483647, 4294967295u},
        {"negative", -5, 0},
        {"absent", 77, 77},
        {"N", 77, 77},  // names differ by case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.getInt(c.name, 77), c.asInt) << c.name;
        EXPECT_EQ(config.getUint32(c.name, 77), c.asUint32) << c.name;
    }
    EXPECT_EQ(config.getString("N", "dflt"), "dflt");
}

TEST(ProxyConfig, NumbersAreStoredAsTheirText)
{
    ProxyConfig config;
    config.setInt("i", -5);
    config.setUint32("u", 4294967295u);
    EXPECT_EQ(config.getString("i", ""), "-5");
    EXPECT_EQ(config.getString("u", ""), "4294967295");
    config.setString("i", "later");
    EXPECT_EQ(config.getString("i", ""), "later");
    // The copy does not carry over the stored texts, so reading it gives the default.
    ProxyConfig copy(config);
    EXPECT_EQ(copy.getString("i", "empty"), "empty");
}

}  // namespace
