// The registry of this platform: a text file (setting `registry`, default /etc/gateway/registry).
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Halvotec\Brightwall3]
//     InstallRoot=/opt/gateway/
//     [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\services\qorvfd]
//     Start=dword:00000003
//
// Lines end in LF (a CR before it is dropped). "[...]" starts a key; "Name=text" is a text
// value (all after the first "="), "Name=dword:XXXXXXXX" a 32-bit number in hexadecimal; other
// lines are ignored and kept. Keys and names match ignoring ASCII case; the first match wins.
// Keys are given without their root, which is always HKEY_LOCAL_MACHINE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ports/connmon/platform/RegistryLock.h"

namespace platform {

class RegistryFile {
public:
    // LockBusy: another writer held the writers' lock throughout the wait; LockRefused: the lock
    // file is no regular file, or cannot be opened or locked.
    enum Result { Ok, NoFile, NoKey, NoValue, TooLarge, Failed, LockBusy, LockRefused };
    enum Type { Text, Dword };

    struct Value {
        Type type = Text;
        std::string bytes;  // a text's bytes, or a number's four bytes least significant first
    };

    // `lockWait`: how long setDword() waits for the writers' lock that another holds.
    RegistryFile(std::string path, size_t maxFileBytes,
                 RegistryLockWait lockWait = RegistryLockWait());

    Result openKey(const std::string& key) const;
    // TooLarge also for a value of more than `maxValueBytes` bytes.
    Result queryValue(const std::string& key, const std::string& name, size_t maxValueBytes,
                      Value& value) const;
    // Replaces the value's line by "Name=dword:XXXXXXXX", or inserts that line right after the
    // key's line; every other byte stays. The file that the path names (through any symbolic
    // links) is read again and replaced whole under its writers' lock (lockPath(),
    // platform/RegistryLock.h), which every writer of the file takes, in any process, from its
    // read to its rename: a temporary file in the file's own folder, with its owner, group and
    // mode, is renamed over it. A missing file or key fails; nothing is created but the lock file
    // of a registry that is there.
    Result setDword(const std::string& key, const std::string& name, uint32_t number) const;
    // The writers' lock file: the path of the file the registry path names, and ".lock".
    std::string lockPath() const;

    static const char* resultText(Result result);

    // One line of the file: [begin, end) without its line end, and where the next one begins.
    struct Line {
        size_t begin;
        size_t end;
        size_t next;
    };

private:
    Result load(const std::string& path, std::string& content) const;
    // The file at `path` and the line of the key in it.
    Result loadKey(const std::string& path, const std::string& key, std::string& text,
                   Line& keyLine) const;

    std::string m_path;
    size_t m_maxFileBytes;
    RegistryLockWait m_lockWait;
};

}  // namespace platform
