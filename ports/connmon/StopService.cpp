/*
 * Checks a stop password against the key file found through the registry's install root. The
 * registry gives the root, keyFilePath builds the file's path, and the file's first 32 bytes are
 * compared with the salted double MD5 of the password. Secrets are overwritten once used: in the
 * digest steps, after the compare, and in argv. The password word is picked out by searching for
 * "stop_password=" anywhere in each argument.
 */
#include "ports/connmon/StopService.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/files/FileDescriptor.h"
#include "Common/files/Shell.h"
#include "Common/log/Logger.h"
#include "ports/connmon/ConnmonSettings.h"
#include "ports/connmon/RegSettings.h"
#include "ports/connmon/md5.h"

namespace connmon {
namespace {

// Searched for anywhere in a word, not only at its start, by both takeStopPassword and
// argumentsWithoutPassword.
const char kPasswordWord[] = "stop_password=";
// The length of an MD5 digest written as hexadecimal text: 16 bytes, two characters each.
const size_t kDigestText = 32;

using Utils::logger;

// Compares all bytes whatever they hold, so that the time taken tells nothing of the digest.
bool sameBytes(const char* a, const char* b, size_t length)
{
    // Differences are OR-ed together instead of stopping at the first mismatch.
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Overwrites a secret's bytes in a way the compiler keeps.
void scrub(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(&secret[0], secret.size());
    secret.clear();
}

class ConfigError : public std::exception {
public:
    // Only the pointer is kept, so the text must outlive the exception; the callers here pass
    // string literals.
    explicit ConfigError(const char* text) : m_text(text) {}
    const char* what() const noexcept override { return m_text; }

private:
    const char* m_text;
};

}  // namespace

std::string keyFilePath(const std::string& installRoot)
{
    std::string path = installRoot;
    // Example: root "C:\x" becomes "C:\x/brightwall/etc/fkey" and then "C:/x/brightwall/etc/fkey"
    // before shellPath. A root ending in "/" or "\" gets no extra separator, and an empty root
    // gives "brightwall/etc/fkey".
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += "brightwall/etc/fkey";
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return Shell::shellPath(path);
}

std::string stopPasswordDigest(const std::string& password, const std::string& salt)
{
    // The result is md5(salt + md5(password)), both digests as text; the intermediate strings are
    // scrubbed before returning.
    std::string first = strToMd5(password);
    std::string salted = salt + first;
    std::string digest = strToMd5(salted);
    scrub(first);
    scrub(salted);
    return digest;
}

int stopService(const std::string& password)
{
    const Settings& s = settings();
    return stopService(password, s.stopSalt, s.registryPath, s.maxRegistryBytes);
}

int stopService(const std::string& password, const std::string& salt,
                const std::string& registryPath, size_t maxRegistryBytes)
{
    logger().debugExt("stopService: process %u", Shell::getProcessId());
    // Zero-filled, with one byte more than the digest, so the buffer always ends in a NUL.
    char stored[kDigestText + 1] = {0};
    try {
        platform::RegistryFile file(registryPath, maxRegistryBytes);
        std::string root =
            RegSettings(file, registry::kProductKey).getString(registry::kInstallRoot);
        struct stat info;
        Utils::Files::FileDescriptor key = Utils::Files::openRegularFile(keyFilePath(root), info);
        if (!key.valid()) {
            // A missing key file (ENOENT) means no password is set, so stopping is allowed; any
            // other failure to open is a configuration error.
            if (errno != ENOENT)
                throw ConfigError("Can't open key file");
            logger().debugExt("stopService: allow stop driver");
            return kStopAllowed;
        }
        // A short or unreadable file leaves zeros, which never match.
        key.readAt(stored, kDigestText, 0);
    } catch (const std::exception& e) {
        logger().errorExt("stopService: configure error: %s", e.what());
        return kStopConfigError;
    }
    // The compare runs outside the try, so only failures to read the registry or the key file map
    // to verdict 2.
    std::string expected = stopPasswordDigest(password, salt);
    bool match = sameBytes(stored, expected.c_str(), kDigestText);
    scrub(expected);
    explicit_bzero(stored, sizeof stored);
    if (!match) {
        logger().errorExt("invalid password");
        return kStopRefused;
    }
    logger().debugExt("stopService: allow stop driver");
    return kStopAllowed;
}

bool takeStopPassword(int argc, char** argv, std::string& password)
{
    for (int i = 1; i < argc; ++i) {
        char* found = argv[i] ? std::strstr(argv[i], kPasswordWord) : nullptr;
        if (!found)
            continue;
        // The secret starts just past the marker; sizeof counts the marker's terminating NUL,
        // hence the - 1. For "x=stop_password=abc" it points at "abc".
        char* secret = found + sizeof kPasswordWord - 1;
        password.assign(secret);
        // Only the bytes after the marker are zeroed, so the argument still reads as the text up
        // to and including "stop_password=".
        explicit_bzero(secret, std::strlen(secret));
        return true;
    }
    return false;
}

std::vector<std::string> argumentsWithoutPassword(int argc, char** argv)
{
    std::vector<std::string> words;
    // Uses the same substring test, so the word that carried the password is left out even though
    // takeStopPassword has emptied its value.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && !std::strstr(argv[i], kPasswordWord))
            words.emplace_back(argv[i]);
    return words;
}

}  // namespace connmon
