// The stop-password check: whoever wants to stop the filter runs connmon_port with
// "stop_password=<password>", and the exit code tells whether stopping is allowed.
//
// The key file "brightwall/etc/fkey" under the install root (registry value InstallRoot of
// SOFTWARE\Halvotec\Brightwall3) holds the lower-case hexadecimal MD5 of the salt followed by
// the lower-case hexadecimal MD5 of the password; only its first 32 bytes count.
#pragma once

#include <string>
#include <vector>

namespace connmon {

enum StopVerdict { kStopAllowed = 0, kStopRefused = 1, kStopConfigError = 2 };

// 0: the password matches, or there is no key file; 1: it does not match; 2: the install root
// cannot be read, or the key file exists but cannot be opened.
int stopService(const std::string& password);
int stopService(const std::string& password, const std::string& salt,
                const std::string& registryPath, size_t maxRegistryBytes);

// The key file's path for an install root: a "/" between them only when the root does not end
// in one, every "\" made "/".
std::string keyFilePath(const std::string& installRoot);
// What the key file holds for a password.
std::string stopPasswordDigest(const std::string& password, const std::string& salt);

// The password of the first argument holding "stop_password=" (the text behind it), true when
// there is one. Its bytes are overwritten in argv, so that it does not show in the process list.
bool takeStopPassword(int argc, char** argv, std::string& password);
// The arguments from index 1 on, but any that holds "stop_password=".
std::vector<std::string> argumentsWithoutPassword(int argc, char** argv);

}  // namespace connmon
