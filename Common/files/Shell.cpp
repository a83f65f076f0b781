/*
 * Answers questions about the running process from Linux sources. The executable's path comes from
 * /proc/self/exe and feeds the application folder, its parent, the default product path and the
 * default module name. The product path and module name live in two static strings that the
 * setters (and parse, from the command line) fill; while they are empty, the getters derive a
 * value from the executable's path on every call. The path splitters take both backslash and slash
 * as separators, while the application-path helpers split only at '/'.
 */
#include "Common/files/Shell.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Common/files/FileDescriptor.h"
#include "Common/log/OptionText.h"

std::string Shell::s_productPath;
std::string Shell::s_moduleName;

namespace {

const int kModulePathCapacity = 0x1024;
const char* const kSeparators = "\\/";

}  // namespace

std::string Shell::shellPath(const std::string& path) { return path; }

int Shell::getModuleFileName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // readlink writes no terminating NUL and returns -1 on failure, so the returned count is the
    // only reliable length; the NUL is added only when the buffer has room past the text.
    ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(size));
    if (n < 0)
        return 0;
    if (n < size)
        buffer[n] = '\0';
    return static_cast<int>(n);
}

std::string Shell::getApplicationFullPath()
{
    char buffer[kModulePathCapacity];
    int n = getModuleFileName(buffer, sizeof buffer);
    // A failed readlink gives n = 0 and so an empty string; nothing past n is read from the
    // buffer.
    return std::string(buffer, static_cast<size_t>(n));
}

std::string Shell::getApplicationPath()
{
    std::string path = getApplicationFullPath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

std::string Shell::getApplicationParentDir()
{
    // Two cuts: the first drops the file name, the second keeps everything up to the folder's own
    // last slash, so /opt/app/bin/run gives /opt/app/.
    std::string path = getApplicationFullPath();
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash);
    slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash + 1);
    return path;
}

std::string Shell::getProductPath()
{
    return s_productPath.empty() ? getApplicationParentDir() : s_productPath;
}

void Shell::setProductPath(const std::string& path) { s_productPath = path; }
void Shell::setModuleName(const std::string& name) { s_moduleName = name; }

std::string Shell::getModuleName()
{
    // The fallback is recomputed on each call; for /opt/app/bin/run it is run.
    return s_moduleName.empty() ? getFileNameFromPath(getApplicationFullPath()) : s_moduleName;
}

std::string Shell::getFileNameFromPath(const std::string& path)
{
    size_t sep = path.find_last_of(kSeparators);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Shell::getDirNameFromPath(const std::string& path)
{
    if (path.empty())
        return path;
    size_t end = path.size();
    // A single trailing separator is dropped first, so a/b/ gives b, a/b/c gives c and / gives
    // empty text.
    if (path.find_last_of(kSeparators) == end - 1)
        --end;
    size_t sep = end == 0 ? std::string::npos : path.find_last_of(kSeparators, end - 1);
    size_t begin = sep == std::string::npos ? 0 : sep + 1;
    return path.substr(begin, end - begin);
}

std::string Shell::getDirFromPath(const std::string& path)
{
    size_t sep = path.find_last_of(kSeparators);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

uint32_t Shell::getCurThreadId() { return static_cast<uint32_t>(gettid()); }
uint32_t Shell::getProcessId() { return static_cast<uint32_t>(getpid()); }

std::string Shell::getEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string Shell::tempFolder()
{
    for (const char* name : {"TEMP", "TMPDIR"}) {
        std::string value = getEnv(name);
        if (!value.empty())
            return value;
    }
    return "/tmp";
}

std::string Shell::tempFileName()
{
    std::string folder = tempFolder();
    // tempFolder never returns empty text, so back() always has a character to read.
    if (folder.back() != '/')
        folder += '/';
    std::string name = folder + "gwtmpXXXXXX";
    // mkostemp replaces the six X characters inside name's own buffer, so on success name holds
    // the path of the file it created.
    Utils::Files::FileDescriptor fd(mkostemp(&name[0], O_CLOEXEC));
    return fd.valid() ? name : std::string();
}

int64_t Shell::fileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool Shell::makeSureDirectoryExist(const std::string& path, unsigned short /*mode*/)
{
    // The loop starts its search at index 1, which skips a leading root slash, and stops before
    // the last character, which leaves a trailing separator to the final mkdir; for a/b/c the loop
    // makes a and a/b and the last call makes a/b/c.
    if (path.empty())
        return false;
    // A trailing separator names the last folder itself, which the final mkdir creates.
    for (size_t sep = path.find_first_of(kSeparators, 1); sep < path.size() - 1;
         sep = path.find_first_of(kSeparators, sep + 1))
        mkdir(path.substr(0, sep).c_str(), 0777);
    // Results of the intermediate mkdir calls, such as folders that already exist, are ignored, so
    // only this call decides the result and a chain that already exists gives false; every folder
    // is requested with 0777, reduced by the process umask, and the mode argument is not read.
    return mkdir(path.c_str(), 0777) == 0;
}

std::u16string Shell::wordCharToWchar(const unsigned short* text, unsigned long long length)
{
    std::u16string result;
    if (!text)
        return result;
    // All bits set is the length sentinel: the text is then read up to its first zero unit.
    if (length == ~0ULL) {
        for (; *text; ++text)
            result.push_back(static_cast<char16_t>(*text));
    } else {
        result.reserve(length);
        for (unsigned long long i = 0; i < length; ++i)
            result.push_back(static_cast<char16_t>(text[i]));
    }
    return result;
}

void Shell::parse(int argc, char** argv)
{
    static const std::string key = "product_path=";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        // The key may stand anywhere in the argument, but the value is taken from the key's length
        // on; each matching argument overwrites the product path unless its value is empty once
        // the quotes are stripped.
        if (arg.find(key) == std::string::npos)
            continue;
        std::string value = stripOptionQuotes(arg.substr(key.size()));
        if (!value.empty())
            setProductPath(shellPath(value));
    }
}
