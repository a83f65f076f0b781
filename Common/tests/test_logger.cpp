/*
 * Tests of Utils::Logger against a fresh temporary folder and a clock held by the fixture, so file
 * names and line prefixes can be compared as exact strings. Each test switches logging on, writes
 * through the printf, plain or dump forms, and reads the file back through contents(), which
 * closes it first. Other tests move the held clock to check rotation, and cover level filtering,
 * options from argv and from an open string, control-character escaping and the shared instance.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Common/files/Shell.h"
#include "Common/log/Logger.h"

using Utils::Logger;
using Clock = std::chrono::system_clock;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-03-04 05:06:07.089 local time.
Clock::time_point sampleMoment()
{
    struct tm tm = {};
    // tm_year counts from 1900 and tm_mon from zero, so these fields give the moment named above;
    // tm_isdst = -1 lets mktime decide daylight saving for it.
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return Clock::from_time_t(mktime(&tm)) + std::chrono::milliseconds(89);
}

// The prefix of every line at the sample moment: date with dots, time to milliseconds, then a
// blank.
const char* const kSamplePrefix = "2026.03.04 05:06:07.089 ";

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/logger_testXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        m_dir = name;
        m_now = sampleMoment();
        // The logger asks this lambda for the time, so a test moves the clock just by changing
        // m_now.
        m_logger.setClock([this] { return m_now; });
        m_logger.setPath(m_dir);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // Everything written so far, with the file closed first.
    std::string contents()
    {
        // The name is read before disable(), which closes the file and empties currentFileName().
        std::string name = m_logger.currentFileName();
        m_logger.disable();
        return readFile(name);
    }

    std::string m_dir;
    Clock::time_point m_now;
    Logger m_logger;
};

}  // namespace

TEST_F(LoggerTest, FileNameAndLineFormat)
{
    m_logger.enable();
    char expected[256];
    // Expected name: folder, fixed stem, the clock's moment to milliseconds with no separators,
    // then the process id padded to eight digits.
    snprintf(expected, sizeof expected, "%s/common_test_logger.20260304050607089.%08i.log",
             m_dir.c_str(), static_cast<int>(getpid()));
    EXPECT_EQ(expected, m_logger.currentFileName());

    struct stat info;
    ASSERT_EQ(0, stat(expected, &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    m_logger.debugExt("value %d of %s", 5, "x");
    // Text that already ends with a line feed is written as given, with no CR LF added; other
    // lines end with CR LF.
    m_logger.log("ends with a line feed\n", Logger::PRIO_WARNING);
    m_logger.log("", Logger::PRIO_NONE);
    // CR and LF inside a message are escaped, so the forged entry stays inside the [E] line.
    m_logger.errorExt("%s", "forged\r\n2026.01.01 00:00:00.000 [F] fake");
    std::string p = kSamplePrefix;
    EXPECT_EQ(p + "[D] value 5 of x\r\n" + p + "[W] ends with a line feed\n" + p + "[U] \r\n" + p +
                  "[E] forged\\x0d\\x0a2026.01.01 00:00:00.000 [F] fake\r\n",
              contents());
}

TEST_F(LoggerTest, NothingWrittenOrCreatedWhileOff)
{
    m_logger.errorExt("nothing");
    m_logger.error("nothing");
    EXPECT_EQ("", m_logger.currentFileName());
    EXPECT_EQ(0, system(("test -z \"$(ls -A '" + m_dir + "')\"").c_str()));
}

TEST_F(LoggerTest, RotatesAtTheFirstLineADayAndASecondLater)
{
    m_logger.enable();
    std::string first = m_logger.currentFileName();
    m_now += std::chrono::seconds(Logger::kRotateSeconds - 1);
    m_logger.error("still the first file");
    EXPECT_EQ(first, m_logger.currentFileName());
    // Rotation happens on the first line written once the file's age reaches kRotateSeconds, and
    // the new name carries the moved clock's moment.
    m_now += std::chrono::seconds(1);
    m_logger.error("a new file");
    std::string second = m_logger.currentFileName();
    EXPECT_NE(first, second);
    EXPECT_NE(std::string::npos, second.find("/common_test_logger.20260305"));
    EXPECT_NE(std::string::npos, readFile(first).find("still the first file"));
    EXPECT_EQ(std::string::npos, readFile(first).find("a new file"));
    EXPECT_NE(std::string::npos, contents().find("[E] a new file\r\n"));
}

TEST_F(LoggerTest, LevelFiltersOnlyThePrintfForms)
{
    m_logger.enable();
    // The name error gives level 3; the printf forms above it are dropped, while debug() writes
    // whatever the level.
    EXPECT_TRUE(m_logger.setLevel("error"));
    m_logger.errorExt("e");
    m_logger.warningExt("w");
    m_logger.debugExt("d");
    m_logger.debug("direct");
    EXPECT_FALSE(m_logger.setLevel(0u));
    EXPECT_FALSE(m_logger.setLevel(9u));
    EXPECT_FALSE(m_logger.setLevel("verbose"));
    EXPECT_EQ(3u, m_logger.getLevel());
    EXPECT_TRUE(m_logger.setLevel(5u));
    m_logger.warningExt("w5");
    m_logger.debugExt("d5");
    std::string p = kSamplePrefix;
    EXPECT_EQ(p + "[E] e\r\n" + p + "[D] direct\r\n" + p + "[W] w5\r\n", contents());
}

TEST_F(LoggerTest, LongPrintfTextIsCutAt1023)
{
    m_logger.enable();
    // Formatted text is cut to 1023 characters before prefix and line end are added.
    m_logger.debugExt("%s", std::string(2000, 'a').c_str());
    EXPECT_EQ(kSamplePrefix + std::string("[D] ") + std::string(1023, 'a') + "\r\n", contents());
}

TEST_F(LoggerTest, ByteDumps)
{
    m_logger.enable();
    const unsigned char bytes[] = {0x0A, 0xFF};
    const unsigned char seven[] = {7};
    // A dump writes the name, a colon, an empty tab-indented line, then each byte as two-digit hex
    // or zero-padded decimal plus a blank, ending in LF, not CR LF.
    m_logger.hex_dump("buf", bytes, 2);
    m_logger.dec_dump("buf", bytes, 2);
    m_logger.dec_dump("one", seven, 1);
    std::string p = kSamplePrefix;
    EXPECT_EQ(p + "[D] buf:\n\t\n\t0a ff \n" + p + "[D] buf:\n\t\n\t10 255 \n" + p +
                  "[D] one:\n\t\n\t07 \n",
              contents());

    // Twenty values a line.
    std::vector<unsigned char> many(21, 1);
    std::string row;
    for (int i = 0; i < 20; ++i)
        row += "01 ";
    m_logger.enable();
    m_logger.hex_dump("t", many.data(), many.size());
    // 21 bytes give a row of 20 values, then a row with the last one.
    EXPECT_EQ(p + "[D] t:\n\t\n\t" + row + "\n\t01 \n", contents());
}

namespace {

struct OptionCase {
    const char* words;  // "{S}" stands for the test's folder
    bool on;
    unsigned level;
    const char* path;
};

std::string expand(std::string text, const std::string& dir)
{
    for (size_t at = text.find("{S}"); at != std::string::npos; at = text.find("{S}"))
        text.replace(at, 3, dir);
    return text;
}

std::vector<std::string> splitWords(const std::string& words)
{
    std::vector<std::string> out;
    std::istringstream in(words);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

}  // namespace

TEST_F(LoggerTest, OptionsFromArgumentsAndOpenString)
{
    const OptionCase cases[] = {
        {"LOG=ON path={S}", true, 8, "{S}"},
        {"log=onx path={S}", false, 8, "{S}"},
        {"path=\"{S}/q\"", false, 8, "{S}/q"},
        {"path=", false, 8, "./"},
        {"xpath=/tmp", false, 8, "=/tmp"},
        {"path=$HOME/logs", false, 8, "/home/a/logs"},
        {"path=~/l", false, 8, "/home/a/l"},
        {"level=error", false, 3, "./"},
        {"level=verbose", false, 8, "./"},
        {"level=ALL level=fatal", false, 1, "./"},
        {"log=on level=warning path={S}", true, 4, "{S}"},
    };
    setenv("HOME", "/home/a", 1);
    for (const OptionCase& c : cases) {
        std::string words = expand(c.words, m_dir);
        SCOPED_TRACE(words);
        Logger fromArgs;
        std::vector<std::string> args = splitWords(words);
        // A program name goes first here, as parse() gets a driver name first; both routes must
        // give the same state.
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        fromArgs.enable(static_cast<int>(argv.size()), argv.data());

        Logger fromOpenString;
        fromOpenString.parse("test_drv " + words);

        // Expected state shows: LOG=ON enables but onx does not, quotes are removed, an empty path
        // means ./, and an unknown level keeps 8.
        for (Logger* logger : {&fromArgs, &fromOpenString}) {
            EXPECT_EQ(c.on, logger->isEnabled());
            EXPECT_EQ(c.level, logger->getLevel());
            EXPECT_EQ(expand(c.path, m_dir), logger->getPath());
        }
    }
    unsetenv("HOME");
    Logger noHome;
    noHome.parse("drv path=$HOME/logs");
    EXPECT_EQ("/logs", noHome.getPath());
}

TEST_F(LoggerTest, AnOpeningWithoutLogOnSwitchesOff)
{
    m_logger.parse("drv log=on  level=debug");
    EXPECT_TRUE(m_logger.isEnabled());
    EXPECT_FALSE(m_logger.currentFileName().empty());
    // An open string without log=on switches logging off and closes the file.
    m_logger.parse("drv");
    EXPECT_FALSE(m_logger.isEnabled());
    EXPECT_EQ("", m_logger.currentFileName());
}

TEST_F(LoggerTest, EmptyFolderMeansWorkingDirectory)
{
    unsetenv("HOME");
    m_logger.setPath("$HOME");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The file must land in the temporary folder so TearDown removes it; the old directory is
    // restored before checking.
    ASSERT_EQ(0, chdir(m_dir.c_str()));
    m_logger.enable();
    std::string name = m_logger.currentFileName();
    m_logger.disable();
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(0u, name.find("./common_test_logger."));
}

TEST(LoggerEscape, ControlCharactersBecomeHex)
{
    // CR, LF and DEL become \xNN while tab stays; only a final LF is kept raw as the line end.
    EXPECT_EQ("a\\x0d\\x0ab\tc\\x7f\n", Logger::escape("a\r\nb\tc\x7f\n"));
    EXPECT_EQ("\\x0a\\x0a\n", Logger::escape("\n\n\n"));
    EXPECT_EQ("", Logger::escape(""));
}

TEST(LoggerInstance, OneLoggerPerModule) { EXPECT_EQ(Logger::instance(), Logger::instance()); }
