// connmon_port's settings words and the stop-password argument.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/Settings.h"
#include "ports/connmon/ConnmonSettings.h"
#include "ports/connmon/StopService.h"
#include "ports/connmon/platform/RegistryLock.h"

namespace {

connmon::Settings readWords(const std::vector<std::string>& words,
                            std::vector<std::string>* claimed = nullptr)
{
    connmon::Settings target;
    Utils::SettingsTable table;
    connmon::addSettings(table, target);
    // Stands for the logger, which takes any word that holds "path=".
    table.claim([claimed](const std::string& word) {
        if (claimed)
            claimed->push_back(word);
        // Returning false leaves the word unclaimed but still recorded, so `claimed` shows what
        // was offered, not what was taken.
        return word.find("path=") != std::string::npos;
    });
    table.read(words);
    return target;
}

TEST(ConnmonSettings, WordsSetTheRowsAndBadOnesKeepTheDefaults)
{
    const connmon::Settings defaults;
    std::vector<std::string> claimed;
    // Mixes accepted, empty, below-minimum, malformed and unowned words, so one read covers each
    // outcome.
    connmon::Settings s =
        readWords({"registry=/srv/path=x/registry", "device=/tmp/dev",
                   "notify_event=", "device_timeout_ms=0", "connect_ttl_ms=0", "stop_salt=pepper",
                   "max_registry_bytes=12x", "registry_lock_ms=0", "log=on"},
                  &claimed);
    EXPECT_EQ(s.registryPath, "/srv/path=x/registry");  // a row's word never reaches the logger
    EXPECT_EQ(s.devicePath, "/tmp/dev");
    EXPECT_EQ(s.notifyEventPath, defaults.notifyEventPath);  // empty: default kept
    EXPECT_EQ(s.deviceTimeoutMs, defaults.deviceTimeoutMs);  // below the minimum: refused
    // Zero is accepted here, unlike device_timeout_ms, whose minimum is above zero.
    EXPECT_EQ(s.connectTtlMs, 0u);
    EXPECT_EQ(s.stopSalt, "pepper");
    // "12x" has trailing text, so the number is refused and the default stays.
    EXPECT_EQ(s.maxRegistryBytes, defaults.maxRegistryBytes);
    EXPECT_EQ(s.registryLockMs, 0u);  // one try
    // Only the word no row owns reaches the claimer; refused row words such as "notify_event=" do
    // not.
    EXPECT_EQ(claimed, std::vector<std::string>{"log=on"});
    // Above the limit the value is clamped to 600000 rather than refused.
    EXPECT_EQ(readWords({"registry_lock_ms=600001"}).registryLockMs, 600000u);

    // With no words every row keeps its built-in default.
    connmon::Settings none = readWords({});
    EXPECT_EQ(none.devicePath, "/run/gateway/HalvotecBW");
    EXPECT_EQ(none.notifyEventPath, "/run/gateway/BWConnectNotifyEvent");
    EXPECT_EQ(none.registryPath, "/etc/gateway/registry");
    EXPECT_EQ(none.deviceTimeoutMs, 2000u);
    EXPECT_EQ(none.connectTtlMs, 60000u);
    EXPECT_EQ(none.stopSalt, "Vesko");
    EXPECT_EQ(none.registryLockMs, platform::RegistryLockWait::kDefaultLimitMs);
    EXPECT_EQ(none.registryLockMs, 2000u);
}

TEST(StopPasswordArgument, IsTheTextAfterTheFoundWordAndIsScrubbed)
{
    struct Case {
        std::vector<std::string> args;
        bool found;
        std::string password;
        std::vector<std::string> rest;
    } cases[] = {
        {{"log=on", "stop_password=s3cret", "stop_password=later"}, true, "s3cret", {"log=on"}},
        {{"xstop_password=abc"}, true, "abc", {}},
        {{"stop_password="}, true, "", {}},
        {{"path=/tmp", "registry=/r"}, false, "", {"path=/tmp", "registry=/r"}},
    };
    for (Case& c : cases) {
        // Writable NUL-terminated copies, so takeStopPassword can overwrite the password inside
        // argv; argv[0] stands for the program name.
        std::vector<std::vector<char>> storage;
        std::vector<char*> argv{const_cast<char*>("connmon_port")};
        for (const std::string& a : c.args)
            storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        for (auto& s : storage)
            argv.push_back(s.data());
        std::string password;
        // The first matching word wins: in the first case "later" is ignored, and
        // "xstop_password=" also matches.
        ASSERT_EQ(connmon::takeStopPassword(int(argv.size()), argv.data(), password), c.found);
        EXPECT_EQ(password, c.password);
        // The rest drops argv[0] and every stop_password word, both in the first case.
        EXPECT_EQ(connmon::argumentsWithoutPassword(int(argv.size()), argv.data()), c.rest);
        // An empty password is skipped because strstr with an empty needle always finds a match.
        if (c.found && !c.password.empty()) {
            for (char* arg : argv) {
                EXPECT_EQ(std::strstr(arg, c.password.c_str()), nullptr) << "left in argv: " << arg;
            }
        }
    }
}

}  // namespace
