// The registry file: keys and values read ignoring case, the 512-byte limit of RegSettings, and
// the boot-start value written in place with every other byte kept.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/RegSettings.h"
#include "ports/connmon/platform/RegistryFile.h"

using platform::RegistryFile;

namespace {

const char kService[] = "SYSTEM\\CurrentControlSet\\services\\qorvfd";

const std::string kRegistry =
    "; gateway registry\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvotec\\Brightwall3]\r\n"
    "InstallRoot=/opt/gw/a=b\r\n"
    "installroot=/second/\r\n"
    "Number=dword:0000012A\r\n"
    "Odd=dword:12\r\n"
    "[hkey_local_machine\\system\\currentcontrolset\\services\\QORVFD]\n"
    "Type=dword:00000001\n"
    "START=dword:00000003\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\qorvfd]\n"
    "Start=dword:00000004\n";

struct RegistryFolder {
    ScratchFolder folder{"registry"};
    std::string path = folder.write("registry", kRegistry);
    RegistryFile file{path, 1 << 20};
};

TEST(RegistryFile, ValuesMatchIgnoringCaseAndTheFirstWins)
{
    RegistryFolder r;
    struct Case {
        const char* key;
        const char* name;
        RegistryFile::Result result;
        RegistryFile::Type type;
        std::string bytes;
    } cases[] = {
        {"SOFTWARE\\Halvotec\\Brightwall3", "INSTALLROOT", RegistryFile::Ok, RegistryFile::Text, "/opt/gw/a=b"},
        {"software\\halvotec\\brightwall3", "Number", RegistryFile::Ok, RegistryFile::Dword, std::string("\x2A\x01\0\0", 4)},
        {"SOFTWARE\\Halvotec\\Brightwall3", "Odd", RegistryFile::Ok, RegistryFile::Text, "dword:12"},
        {kService, "start", RegistryFile::Ok, RegistryFile::Dword, std::string("\3\0\0\0", 4)},
        {"SOFTWARE\\Halvotec\\Brightwall3", "Start", RegistryFile::NoValue, RegistryFile::Text, ""},
        {"SOFTWARE\\Halvotec", "InstallRoot", RegistryFile::NoKey, RegistryFile::Text, ""},
    };
    for (const Case& c : cases) {
        RegistryFile::Value value;
        ASSERT_EQ(r.file.queryValue(c.key, c.name, 512, value), c.result) << c.name;
        if (c.result != RegistryFile::Ok)
            continue;
        EXPECT_EQ(value.type, c.type) << c.name;
        EXPECT_EQ(value.bytes, c.bytes) << c.name;
    }
    EXPECT_EQ(RegistryFile(r.folder.path("none"), 100).openKey(kService), RegistryFile::NoFile);
    EXPECT_EQ(RegistryFile(r.path, 10).openKey(kService), RegistryFile::TooLarge);
}

TEST(RegistryFile, RegSettingsReadsOnlyTextsOfAtMost512Bytes)
{
    ScratchFolder folder("registry");
    std::string exact(512, 'x'), over(513, 'y');
    RegistryFile file(folder.write("registry", "[HKEY_LOCAL_MACHINE\\K]\nExact=" + exact + "\nOver=" + over +
                                                   "\nZero=dword:00000000\n"),
                      1 << 20);
    RegSettings key(file, "K");
    ASSERT_TRUE(key.isOpened());
    EXPECT_EQ(key.getString("Exact"), exact);
    for (const char* name : {"Over", "Zero"}) {
        try {
            key.getString(name);
            FAIL() << name << " was read as a text";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), std::string("Can't read registry key: ") + name);
        }
    }
    RegSettings missing(file, "Other");
    EXPECT_FALSE(missing.isOpened());
    EXPECT_THROW(missing.getString("Exact"), std::logic_error);
}

TEST(RegistryFile, StartValueIsReplacedInPlaceWithItsLineEnd)
{
    RegistryFolder r;
    ASSERT_EQ(::chmod(r.path.c_str(), 0640), 0);
    ASSERT_EQ(r.file.setDword(kService, "Start", 0), RegistryFile::Ok);
    std::string expected = kRegistry;
    expected.replace(expected.find("START=dword:00000003"), 20, "Start=dword:00000000");
    EXPECT_EQ(r.folder.read("registry"), expected);
    struct stat info;
    ASSERT_EQ(::stat(r.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(r.folder.entries(), 1u);  // no temporary file left
}

TEST(RegistryFile, MissingStartValueIsInsertedAfterTheKeyLine)
{
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\K]\r\nType=1\r\n", "[HKEY_LOCAL_MACHINE\\K]\r\nStart=dword:00000000\r\nType=1\r\n"},
        {"x\n[HKEY_LOCAL_MACHINE\\K]\n[HKEY_LOCAL_MACHINE\\L]\nStart=dword:00000005\n",
         "x\n[HKEY_LOCAL_MACHINE\\K]\nStart=dword:00000000\n[HKEY_LOCAL_MACHINE\\L]\nStart=dword:00000005\n"},
        {"[HKEY_LOCAL_MACHINE\\K]", "[HKEY_LOCAL_MACHINE\\K]\nStart=dword:00000000"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("registry");
        RegistryFile file(folder.write("registry", c.before), 1 << 20);
        ASSERT_EQ(file.setDword("K", "Start", 0), RegistryFile::Ok);
        EXPECT_EQ(folder.read("registry"), c.after);
    }
}

TEST(RegistryFile, NothingIsCreatedWithoutFileOrKey)
{
    RegistryFolder r;
    EXPECT_EQ(r.file.setDword("SYSTEM\\Other", "Start", 0), RegistryFile::NoKey);
    EXPECT_EQ(r.folder.read("registry"), kRegistry);
    RegistryFile none(r.folder.path("none"), 1 << 20);
    EXPECT_EQ(none.setDword(kService, "Start", 0), RegistryFile::NoFile);
    EXPECT_EQ(r.folder.entries(), 1u);
}

}  // namespace
