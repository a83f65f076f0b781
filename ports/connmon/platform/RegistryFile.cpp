/*
 * Reads and writes values in a text registry file of bracketed key lines, each followed by
 * name=data lines. Every call rereads the whole file, bounded by m_maxFileBytes. findKey() finds
 * the section by its full path under the fixed root, ignoring case, and findValue() finds the
 * first matching name before the next key line. A dword is stored as dword: with eight hex digits
 * and returned as four little-endian bytes; any other data returns as text. setDword() takes a
 * lock file beside the resolved target, edits the text and replaces the file whole.
 */
#include "ports/connmon/platform/RegistryFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "Common/files/WholeFile.h"

namespace platform {
namespace {

const char kRoot[] = "HKEY_LOCAL_MACHINE\\";
// Beside the file that the registry path names.
const char kLockSuffix[] = ".lock";

typedef RegistryFile::Line Line;

// begin is the line's start, end lies before any CR LF, and next is the following line's start.
// Example: "ab", CR, LF, "cd" at 0 gives begin 0, end 2, next 4. The last line may end without a
// line feed.
bool nextLine(const std::string& text, size_t at, Line& line)
{
    if (at >= text.size())
        return false;
    size_t lf = text.find('\n', at);
    line.begin = at;
    line.next = lf == std::string::npos ? text.size() : lf + 1;
    line.end = lf == std::string::npos ? text.size() : lf;
    if (line.end > line.begin && text[line.end - 1] == '\r')
        --line.end;
    return true;
}

bool sameIgnoringCase(const std::string& text, size_t begin, size_t length,
                      const std::string& other)
{
    // The length check comes first, so only the whole span is compared and a prefix never matches.
    return length == other.size() && strncasecmp(text.c_str() + begin, other.c_str(), length) == 0;
}

bool isKeyLine(const std::string& text, const Line& line)
{
    // Two characters, the brackets, suffice, so an empty key name in brackets is still a key line.
    return line.end - line.begin >= 2 && text[line.begin] == '[' && text[line.end - 1] == ']';
}

// The line of the key, or false.
bool findKey(const std::string& text, const std::string& key, Line& keyLine)
{
    // Key lines carry the root, so [HKEY_LOCAL_MACHINE\A\B] matches the key A\B.
    std::string wanted = kRoot + key;
    for (size_t at = 0; nextLine(text, at, keyLine); at = keyLine.next)
        if (isKeyLine(text, keyLine) &&
            sameIgnoringCase(text, keyLine.begin + 1, keyLine.end - keyLine.begin - 2, wanted))
            return true;
    return false;
}

// The first line of the key's section that names the value, or false.
bool findValue(const std::string& text, const Line& keyLine, const std::string& name,
               Line& valueLine)
{
    for (size_t at = keyLine.next; nextLine(text, at, valueLine); at = valueLine.next) {
        if (isKeyLine(text, valueLine))
            return false;
        // The search for = may find one on a later line, hence the check against end; a line
        // without one is skipped.
        size_t eq = text.find('=', valueLine.begin);
        if (eq != std::string::npos && eq < valueLine.end &&
            sameIgnoringCase(text, valueLine.begin, eq - valueLine.begin, name))
            return true;
    }
    return false;
}

bool readDword(const std::string& data, uint32_t& number)
{
    static const char kPrefix[] = "dword:";
    const size_t prefix = sizeof kPrefix - 1;
    // Exactly dword: and eight hex digits, in either case. dword:0000000a gives 10, while seven or
    // nine digits leave the data as text.
    if (data.size() != prefix + 8 || strncasecmp(data.c_str(), kPrefix, prefix) != 0)
        return false;
    number = 0;
    for (size_t i = prefix; i < data.size(); ++i) {
        char c = data[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return false;
        // Each digit shifts in four bits, the first digit highest, so eight digits fill the 32
        // bits exactly.
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

RegistryFile::RegistryFile(std::string path, size_t maxFileBytes, RegistryLockWait lockWait)
    : m_path(std::move(path)), m_maxFileBytes(maxFileBytes), m_lockWait(std::move(lockWait))
{
}

RegistryFile::Result RegistryFile::load(const std::string& path, std::string& content) const
{
    switch (Utils::Files::readRegularFile(path, m_maxFileBytes, content)) {
    case Utils::Files::ReadResult::Read:
        return Ok;
    case Utils::Files::ReadResult::Missing:
        return NoFile;
    case Utils::Files::ReadResult::TooLarge:
        return TooLarge;
    default:
        return Failed;
    }
}

RegistryFile::Result RegistryFile::loadKey(const std::string& path, const std::string& key,
                                           std::string& text, Line& keyLine) const
{
    Result loaded = load(path, text);
    if (loaded != Ok)
        return loaded;
    return findKey(text, key, keyLine) ? Ok : NoKey;
}

RegistryFile::Result RegistryFile::openKey(const std::string& key) const
{
    std::string text;
    Line keyLine;
    return loadKey(m_path, key, text, keyLine);
}

RegistryFile::Result RegistryFile::queryValue(const std::string& key, const std::string& name,
                                              size_t maxValueBytes, Value& value) const
{
    std::string text;
    Line keyLine, valueLine;
    Result located = loadKey(m_path, key, text, keyLine);
    if (located != Ok)
        return located;
    if (!findValue(text, keyLine, name, valueLine))
        return NoValue;
    size_t eq = text.find('=', valueLine.begin);
    // The data is everything after the first =, to the end of the line, untrimmed, so spaces or
    // quotes stay part of a text value.
    std::string data = text.substr(eq + 1, valueLine.end - eq - 1);
    uint32_t number;
    if (readDword(data, number)) {
        value.type = Dword;
        value.bytes.clear();
        // The low byte comes first: 0x12345678 gives 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            value.bytes.push_back(static_cast<char>(number >> (8 * i)));
        return Ok;
    }
    // Only text is checked against maxValueBytes; a dword is always four bytes.
    if (data.size() > maxValueBytes)
        return TooLarge;
    value.type = Text;
    value.bytes = data;
    return Ok;
}

RegistryFile::Result RegistryFile::setDword(const std::string& key, const std::string& name,
                                            uint32_t number) const
{
    // One resolution for the lock, the read and the rename. No lock file is made beside a
    // registry that is not there.
    std::string target;
    struct stat info;
    if (!Utils::Files::resolvePath(m_path, target))
        return errno == ENOENT ? NoFile : Failed;
    if (::stat(target.c_str(), &info) != 0)
        return errno == ENOENT ? NoFile : Failed;
    // The lock lives until the return, so the read, the edit and the replacement all happen while
    // it is held.
    RegistryLock lock(target + kLockSuffix, info, m_lockWait);
    if (lock.state() != RegistryLock::Held)
        return lock.state() == RegistryLock::Busy ? LockBusy : LockRefused;
    std::string text;
    Line keyLine, valueLine;
    Result located = loadKey(target, key, text, keyLine);
    if (located != Ok)
        return located;
    char line[16];
    // Lower-case hex padded to eight digits, as readDword() accepts: 255 becomes =dword:000000ff,
    // which fills the buffer with its terminator.
    std::snprintf(line, sizeof line, "=dword:%08x", number);
    std::string entry = name + line;
    if (findValue(text, keyLine, name, valueLine)) {
        // The old line is rewritten between begin and end, so its own line ending stays; the name
        // takes the caller's case.
        text.replace(valueLine.begin, valueLine.end - valueLine.begin, entry);
    } else {
        // The new line ends like the key's line; a key line that ends the file without a line
        // feed gets one, and the new line becomes the last.
        bool crlf = keyLine.end < text.size() && text[keyLine.end] == '\r';
        // Example: a key line [k] followed by CR LF gets the entry and CR LF inserted after it. A
        // [k] that ends the file gets a line feed, then the entry.
        bool lineFeed = keyLine.next > keyLine.begin && text[keyLine.next - 1] == '\n';
        if (lineFeed)
            text.insert(keyLine.next, entry + (crlf ? "\r\n" : "\n"));
        else
            text.insert(keyLine.next, "\n" + entry);
    }
    // The edited text replaces the resolved target, not a link that m_path may be.
    return Utils::Files::replaceNamedFile(target, text.data(), text.size()) ? Ok : Failed;
}

std::string RegistryFile::lockPath() const
{
    std::string target;
    // A path that cannot be resolved gives a lock path built from the path as given.
    return (Utils::Files::resolvePath(m_path, target) ? target : m_path) + kLockSuffix;
}

const char* RegistryFile::resultText(Result result)
{
    switch (result) {
    case Ok:
        return "ok";
    case NoFile:
        return "no registry file";
    case NoKey:
        return "no such key";
    case NoValue:
        return "no such value";
    case TooLarge:
        return "too large";
    case LockBusy:
        return "its lock is held by another writer";
    case LockRefused:
        return "its lock cannot be opened as a regular file";
    default:
        return "cannot be read or written";
    }
}

}  // namespace platform
