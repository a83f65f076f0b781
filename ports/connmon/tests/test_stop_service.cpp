// The stop-password check's exit codes over a registry file and a key file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/StopService.h"

namespace {

const char kSecretKey[] = "e587e955cfa1ee7db21b0035f2826973";  // "secret" with the salt "Vesko"

class StopServiceTest : public ::testing::Test {
protected:
    ScratchFolder folder{"stopservice"};
    std::string root = folder.path("root");

    void SetUp() override
    {
        ASSERT_EQ(::system(("mkdir -p '" + root + "/brightwall/etc'").c_str()), 0);
    }
    std::string registry(const std::string& installRoot)
    {
        return folder.write("registry",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvotec\\Brightwall3]\nInstallRoot=" +
                                installRoot + "\n");
    }
    void key(const std::string& bytes) { folder.write("root/brightwall/etc/fkey", bytes); }
    int check(const std::string& password, const std::string& registryPath)
    {
        return connmon::stopService(password, "Vesko", registryPath, 1 << 20);
    }
};

TEST_F(StopServiceTest, KeyFileDecides)
{
    struct Case {
        const char* file;  // null: no key file
        const char* password;
        int verdict;
    } cases[] = {
        {nullptr, "anything", 0},
        {"e587e955cfa1ee7db21b0035f2826973\n", "secret", 0},
        {"e587e955cfa1ee7db21b0035f2826973 and more", "secret", 0},
        {"e587e955cfa1ee7db21b0035f2826973\n", "Secret", 1},
        {"E587E955CFA1EE7DB21B0035F2826973\n", "secret", 1},  // upper-case digits never match
        {"e587e955cfa1ee7db21b0035f282697", "secret", 1},     // short
        {"", "", 1},
    };
    std::string reg = registry(root + "/");
    for (const Case& c : cases) {
        ::unlink((root + "/brightwall/etc/fkey").c_str());
        if (c.file)
            key(c.file);
        EXPECT_EQ(check(c.password, reg), c.verdict)
            << (c.file ? c.file : "(none)") << " / " << c.password;
    }
}

TEST_F(StopServiceTest, ConfigurationErrors)
{
    key(kSecretKey);
    EXPECT_EQ(check("secret", folder.path("no-registry")), 2);
    EXPECT_EQ(
        check("secret",
              folder.write("registry", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvotec\\Brightwall3]\n")),
        2);
    // An install root that is no text of at most 512 bytes: a number would read as a path of
    // one byte ("/" here) or none, where no key file stands.
    for (const std::string& value : {std::string("dword:0000002f"), std::string("dword:00000000"),
                                     "/" + std::string(512, 'x')})
        EXPECT_EQ(check("secret", registry(value)), 2) << value;
    // A key file that exists but cannot be opened as a file.
    ::unlink((root + "/brightwall/etc/fkey").c_str());
    ASSERT_EQ(::mkdir((root + "/brightwall/etc/fkey").c_str(), 0700), 0);
    EXPECT_EQ(check("secret", registry(root)), 2);
}

TEST_F(StopServiceTest, InstallRootWithoutSeparatorOrWithBackslashes)
{
    key(kSecretKey);
    EXPECT_EQ(check("secret", registry(root)), 0);
    EXPECT_EQ(check("wrong", registry(root)), 1);
    EXPECT_EQ(connmon::keyFilePath("C:\\gw\\"), "C:/gw/brightwall/etc/fkey");
    EXPECT_EQ(connmon::keyFilePath("/opt/gw"), "/opt/gw/brightwall/etc/fkey");
    EXPECT_EQ(connmon::keyFilePath(""), "brightwall/etc/fkey");
}

}  // namespace
