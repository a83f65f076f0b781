// The registry file: keys and values read ignoring case, the 512-byte limit of RegSettings, and
// the boot-start value written in place with every other byte kept.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/RegSettings.h"
#include "ports/connmon/platform/RegistryFile.h"

using platform::RegistryFile;

namespace {

const char kService[] = "SYSTEM\\CurrentControlSet\\services\\qorvfd";

const std::string kRegistry = "; gateway registry\r\n"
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
        {"SOFTWARE\\Halvotec\\Brightwall3", "INSTALLROOT", RegistryFile::Ok, RegistryFile::Text,
         "/opt/gw/a=b"},
        {"software\\halvotec\\brightwall3", "Number", RegistryFile::Ok, RegistryFile::Dword,
         std::string("\x2A\x01\0\0", 4)},
        {"SOFTWARE\\Halvotec\\Brightwall3", "Odd", RegistryFile::Ok, RegistryFile::Text,
         "dword:12"},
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
    RegistryFile file(folder.write("registry", "[HKEY_LOCAL_MACHINE\\K]\nExact=" + exact +
                                                   "\nOver=" + over + "\nZero=dword:00000000\n"),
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
    // The registry and its writers' lock: no temporary file left.
    EXPECT_EQ(r.folder.entries(), 2u);
}

TEST(RegistryFile, MissingStartValueIsInsertedAfterTheKeyLine)
{
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\K]\r\nType=1\r\n",
         "[HKEY_LOCAL_MACHINE\\K]\r\nStart=dword:00000000\r\nType=1\r\n"},
        {"x\n[HKEY_LOCAL_MACHINE\\K]\n[HKEY_LOCAL_MACHINE\\L]\nStart=dword:00000005\n",
         "x\n[HKEY_LOCAL_MACHINE\\K]\nStart=dword:00000000\n[HKEY_LOCAL_MACHINE\\L]\nStart=dword:"
         "00000005\n"},
        {"[HKEY_LOCAL_MACHINE\\K]", "[HKEY_LOCAL_MACHINE\\K]\nStart=dword:00000000"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("registry");
        RegistryFile file(folder.write("registry", c.before), 1 << 20);
        ASSERT_EQ(file.setDword("K", "Start", 0), RegistryFile::Ok);
        EXPECT_EQ(folder.read("registry"), c.after);
    }
}

// The file the path names is replaced in its own folder: a link at the path stays a link and
// its target gets the value; the target keeps its owner, group and mode.
TEST(RegistryFile, TheFileThePathNamesIsReplacedWithItsOwnerAndMode)
{
    ScratchFolder folder("registry");
    ASSERT_EQ(::mkdir(folder.path("real").c_str(), 0700), 0);
    std::string target = folder.write("real/registry", kRegistry);
    ASSERT_EQ(::symlink("real/registry", folder.path("registry").c_str()), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    // Another user's file (only root may hand a file to another user).
    bool otherOwner = ::geteuid() == 0 && ::chown(target.c_str(), 4321, 8765) == 0;
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    RegistryFile link(folder.path("registry"), 1 << 20);
    ASSERT_EQ(link.setDword(kService, "Start", 0), RegistryFile::Ok);
    struct stat after;
    ASSERT_EQ(::lstat(folder.path("registry").c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));
    std::string expected = kRegistry;
    expected.replace(expected.find("START=dword:00000003"), 20, "Start=dword:00000000");
    EXPECT_EQ(folder.read("real/registry"), expected);
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (otherOwner) {
        EXPECT_EQ(after.st_uid, 4321u);
    }
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole, not written in place
    EXPECT_EQ(folder.entries(), 3u);         // real/, the link and the writers' lock
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path("real")),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left beside the target
}

// A writer in another process that holds the lock while it reads and writes the file: the
// value is written after it, onto its change, never over it.
TEST(RegistryFile, WritersOfOtherProcessesTakeTurnsUnderTheLock)
{
    ScratchFolder folder("registry");
    std::string path = folder.write("registry", kRegistry);
    const std::string lockPath = path + ".lock";
    const std::string tempPath = path + ".other";
    const std::string extra = "Other=dword:00000007\n";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // Locks, reads, and writes its change once this process has written its value (or
        // after half a second, when this process waits for the lock).
        int lock = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
            ::_exit(2);
        char content[4096];
        int in = ::open(path.c_str(), O_RDONLY);
        ssize_t n = ::read(in, content, sizeof content);
        ::close(in);
        if (n <= 0 || ::write(ready[1], "r", 1) != 1)
            ::_exit(3);
        pollfd wait{done[0], POLLIN, 0};
        ::poll(&wait, 1, 500);
        int out = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::write(out, content, n) != n ||
            ::write(out, extra.data(), extra.size()) != static_cast<ssize_t>(extra.size()) ||
            ::close(out) != 0 || ::rename(tempPath.c_str(), path.c_str()) != 0)
            ::_exit(4);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::thread writer([&] {
        EXPECT_EQ(RegistryFile(path, 1 << 20).setDword(kService, "Start", 0), RegistryFile::Ok);
        EXPECT_EQ(::write(done[1], "d", 1), 1);
    });
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    writer.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string expected = kRegistry + extra;
    expected.replace(expected.find("START=dword:00000003"), 20, "Start=dword:00000000");
    EXPECT_EQ(folder.read("registry"), expected);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(RegistryFile, NothingIsCreatedWithoutFileOrKey)
{
    RegistryFolder r;
    EXPECT_EQ(r.file.setDword("SYSTEM\\Other", "Start", 0), RegistryFile::NoKey);
    EXPECT_EQ(r.folder.read("registry"), kRegistry);
    RegistryFile none(r.folder.path("none"), 1 << 20);
    EXPECT_EQ(none.setDword(kService, "Start", 0), RegistryFile::NoFile);
    EXPECT_EQ(r.folder.entries(), 2u);  // the registry and its writers' lock
}

}  // namespace
