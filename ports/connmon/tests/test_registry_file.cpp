// The registry file: keys and values read ignoring case, the 512-byte limit of RegSettings, the
// boot-start value written in place with every other byte kept, and the writers' lock: where it
// lives, whose it is, and how long a writer waits for it.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "Common/files/WholeFile.h"
#include "Common/tests/Eventually.h"
#include "Common/tests/ScratchFolder.h"
#include "Common/tests/WatchedCall.h"
#include "ports/connmon/RegSettings.h"
#include "ports/connmon/platform/Event.h"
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

// A wait for the writers' lock that only a fault outlasts.
platform::RegistryLockWait generousWait()
{
    platform::RegistryLockWait wait;
    wait.limitMs = 600000;
    return wait;
}

// Another writer's hold of a lock file: an flock of an open file of its own.
struct OtherWriter {
    explicit OtherWriter(const std::string& lockPath)
        : fd(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600))
    {
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherWriter() { ::close(fd); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    int fd;
    bool held;
};

std::string startValueWritten(std::string registry, const std::string& value)
{
    registry.replace(registry.find("START=dword:00000003"), 20, "Start=dword:" + value);
    return registry;
}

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
    EXPECT_EQ(folder.entries(), 2u);         // real/ and the link
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path("real")),
                            std::filesystem::directory_iterator()),
              2);  // the target and its writers' lock: no temporary file left beside them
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
        EXPECT_EQ(RegistryFile(path, 1 << 20, generousWait()).setDword(kService, "Start", 0),
                  RegistryFile::Ok);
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

// A writer whose lock another holds waits for it up to the bound, on the wait's clock (moved by
// each look here), then gives up without writing; once the lock is free it writes.
TEST(RegistryLock, AHeldLockIsWaitedForUpToTheBound)
{
    RegistryFolder r;
    platform::RegistryLockWait wait;
    wait.limitMs = 1000;
    int looks = 0;
    wait.clock = [&looks] { return uint64_t(250) * looks++; };
    RegistryFile file(r.path, 1 << 20, wait);
    {
        OtherWriter other(r.path + ".lock");
        ASSERT_TRUE(other.held);
        EXPECT_EQ(file.setDword(kService, "Start", 0), RegistryFile::LockBusy);
        EXPECT_EQ(looks, 5);  // the start, then a look after each of four tries
        EXPECT_EQ(r.folder.read("registry"), kRegistry);
    }
    EXPECT_EQ(file.setDword(kService, "Start", 0), RegistryFile::Ok);
    EXPECT_EQ(r.folder.read("registry"), startValueWritten(kRegistry, "00000000"));
}

// The give-up event ends a wait in progress, and one that would begin, whatever the bound.
TEST(RegistryLock, TheGiveUpEventEndsTheWait)
{
    RegistryFolder r;
    platform::Event giveUp(true, false);
    platform::RegistryLockWait wait = generousWait();
    wait.giveUp = &giveUp;
    std::atomic<int> looks{0};
    wait.clock = [&looks] {
        ++looks;
        return platform::monotonicMs();
    };
    RegistryFile file(r.path, 1 << 20, wait);
    OtherWriter other(r.path + ".lock");
    ASSERT_TRUE(other.held);
    std::future<RegistryFile::Result> waiting =
        std::async(std::launch::async, [&] { return file.setDword(kService, "Start", 0); });
    ASSERT_TRUE(eventually([&] { return looks > 2; }));  // it waits
    giveUp.set();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), RegistryFile::LockBusy);
    EXPECT_EQ(file.setDword(kService, "Start", 0), RegistryFile::LockBusy);
    EXPECT_EQ(r.folder.read("registry"), kRegistry);
}

// The lock lives beside the file that is replaced, not beside a link to it: a writer that
// locks beside the target keeps one that goes through the link waiting.
TEST(RegistryLock, TheLockLivesBesideTheFileThePathNames)
{
    ScratchFolder folder("registry");
    ASSERT_EQ(::mkdir(folder.path("real").c_str(), 0700), 0);
    std::string target = folder.write("real/registry", kRegistry);
    ASSERT_EQ(::symlink("real/registry", folder.path("registry").c_str()), 0);
    platform::RegistryLockWait wait;
    wait.limitMs = 0;  // one try
    RegistryFile link(folder.path("registry"), 1 << 20, wait);
    std::string canonical;
    ASSERT_TRUE(Utils::Files::resolvePath(target, canonical));
    EXPECT_EQ(link.lockPath(), canonical + ".lock");
    {
        OtherWriter other(target + ".lock");
        ASSERT_TRUE(other.held);
        EXPECT_EQ(link.setDword(kService, "Start", 0), RegistryFile::LockBusy);
        EXPECT_EQ(folder.read("real/registry"), kRegistry);
    }
    EXPECT_EQ(link.setDword(kService, "Start", 0), RegistryFile::Ok);
    EXPECT_EQ(folder.read("real/registry"), startValueWritten(kRegistry, "00000000"));
    EXPECT_FALSE(std::filesystem::exists(folder.path("registry.lock")));
}

// A lock path that is no regular file is refused at once and nothing is written: a FIFO
// (whose open would wait for a writer for good), a link (which would take the lock, its owner
// and its mode elsewhere) and a folder.
TEST(RegistryLock, ALockPathThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* label;
        std::function<void(const std::string& lock, const std::string& elsewhere)> make;
    } cases[] = {
        {"FIFO", [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0600); }},
        {"link", [](const std::string& lock,
                    const std::string& elsewhere) { ::symlink(elsewhere.c_str(), lock.c_str()); }},
        {"folder",
         [](const std::string& lock, const std::string&) { ::mkdir(lock.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        RegistryFolder r;
        std::string elsewhere = r.folder.write("elsewhere", "x");
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0640), 0);
        c.make(r.path + ".lock", elsewhere);
        RegistryFile::Result result = RegistryFile::Ok;
        EXPECT_EQ(watchCall([&] { result = r.file.setDword(kService, "Start", 0); },
                            [&] {
                                int writer = ::open((r.path + ".lock").c_str(),
                                                    O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                if (writer >= 0)
                                    ::close(writer);
                            }),
                  CallEnd::Returned)
            << c.label;
        EXPECT_EQ(result, RegistryFile::LockRefused) << c.label;
        EXPECT_EQ(r.folder.read("registry"), kRegistry) << c.label;
        struct stat info;
        ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << c.label;
    }
}

// Whoever may write the registry may take its lock, and nobody else may: the lock file has the
// registry's owner and group, and read permission for exactly the classes that may write the
// registry, whoever made it (root here, and an earlier program that left it root's, 0600).
TEST(RegistryLock, TheLockFileIsTheRegistryWritersOwn)
{
    struct Case {
        mode_t registry;
        mode_t lock;
        bool leftByRoot;
    } cases[] = {{0644, 0400, false}, {0664, 0440, false}, {0666, 0444, false}, {0664, 0440, true}};
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 8765 : ::getegid();
    for (const Case& c : cases) {
        RegistryFolder r;
        std::string lockPath = r.path + ".lock";
        if (c.leftByRoot)
            ::close(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::chmod(r.path.c_str(), c.registry), 0);
        if (root) {
            ASSERT_EQ(::chown(r.path.c_str(), owner, group), 0);
        }
        ASSERT_EQ(r.file.setDword(kService, "Start", 0), RegistryFile::Ok) << c.registry;
        struct stat lock;
        ASSERT_EQ(::stat(lockPath.c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, c.lock) << c.registry;
        EXPECT_EQ(lock.st_uid, owner) << c.registry;
        EXPECT_EQ(lock.st_gid, group) << c.registry;
    }
}

// The registry's owner, who may write it, writes after a program run as root made the lock.
TEST(RegistryLock, TheOwnerWritesAfterRootMadeTheLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a writer as another user";
    ScratchFolder folder("registry");
    ASSERT_EQ(::mkdir(folder.path("dir").c_str(), 0755), 0);
    std::string path = folder.write("dir/registry", kRegistry);
    const uid_t owner = 4321;
    const gid_t group = 8765;
    for (const std::string& p : {folder.path("dir"), path})
        ASSERT_EQ(::chown(p.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folder.dir().c_str(), 0755), 0);
    ASSERT_EQ(RegistryFile(path, 1 << 20).setDword(kService, "Start", 1), RegistryFile::Ok);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(owner) != 0)
            ::_exit(2);
        ::_exit(RegistryFile(path, 1 << 20).setDword(kService, "Start", 0) == RegistryFile::Ok ? 0
                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(folder.read("dir/registry"), startValueWritten(kRegistry, "00000000"));
}

}  // namespace
