/*
 * Tests the reading of the resolver configuration. parse_nameservers runs on texts covering order,
 * duplicates, IPv6, whitespace and junk lines. read_dns_servers runs on a temporary file: a plain
 * read, an empty file, a size limit, a missing path, and paths that are not regular files.
 */
#include "Common/tests/WatchedCall.h"
#include "nif/resolver/src/dns_servers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using resolver::ipv4_address;
using resolver::parse_nameservers;
using resolver::read_dns_servers;

struct ParseCase {
    const char* label;
    const char* text;
    std::vector<ipv4_address> expected;
};

TEST(DnsServers, ParsesNameserverLines)
{
    const ParseCase cases[] = {
        {"order is by the last octet first",
         "nameserver 8.8.8.8\nnameserver 10.0.0.2\nnameserver 192.168.1.1\n"
         "nameserver 8.8.8.8\nnameserver 2001:4860:4860::8888\n",
         {{192, 168, 1, 1}, {10, 0, 0, 2}, {8, 8, 8, 8}}},
        {"empty", "", {}},
        {"only IPv6", "nameserver ::1\n", {}},
        {"tabs, trailing words and CRLF",
         "nameserver\t1.2.3.4  # office\r\nnameserver 5.6.7.8\r\n",
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"other keywords, comments and junk",
         "# nameserver 9.9.9.9\nsearch example.com\nnameservers 1.1.1.1\n nameserver 2.2.2.2\n"
         "nameserver\nnameserver 300.1.1.1\nnameserver bogus\noptions ndots:2\n",
         {}},
        {"no trailing newline", "nameserver 4.4.4.4", {{4, 4, 4, 4}}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.expected, parse_nameservers(c.text)) << c.label;
}

class ConfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp fills in the XXXXXX and creates the file empty. Only its name is kept, so each
        // test starts from an empty file that TearDown removes.
        char name[] = "/tmp/resolver_conf_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override { std::remove(path.c_str()); }
    void write(std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string path;
};

TEST_F(ConfFile, ReadsServersFromTheFile)
{
    write("nameserver 10.0.0.2\nnameserver 10.0.0.2\n");
    auto r = read_dns_servers(path, 65536);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ((std::vector<ipv4_address>{{10, 0, 0, 2}}), r.servers);
}

TEST_F(ConfFile, EmptyFileAnswersNoServers)
{
    auto r = read_dns_servers(path, 65536);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.servers.empty());
}

TEST_F(ConfFile, SizeLimitDropsTheCutLine)
{
    std::string const text = "nameserver 1.1.1.1\nnameserver 8.8.8.8\n";
    write(text);
    // Cut inside the second address: "8.8" must not be read as 8.0.0.8.
    auto r = read_dns_servers(path, text.size() - 5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ((std::vector<ipv4_address>{{1, 1, 1, 1}}), r.servers);
}

TEST(DnsServers, MissingFileAnswersNoData)
{
    // A missing directory fails the open with ENOENT, which is answered with no_data_text rather
    // than the system text.
    auto r = read_dns_servers("/nonexistent-dir/resolv.conf", 65536);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("No addresses were found for the requested parameters", r.error);
}

// Anything but a regular file is refused at once: the NIF runs on a scheduler, and a FIFO
// without a writer would block its open for good.
TEST_F(ConfFile, OtherFailuresAnswerTheSystemText)
{
    // The temporary file is replaced by a FIFO of the same name with no writer, so TearDown
    // removes the FIFO.
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    struct {
        std::string path;
        std::string error;
    } const cases[] = {
        {"/", "Is a directory"}, {path, "Invalid argument"}, {"/dev/zero", "Invalid argument"}};
    for (auto const& c : cases) {
        auto const result = std::make_shared<resolver::dns_list_result>();
        // The result sits in a shared_ptr held by copy in the lambda, so it stays valid as long as
        // the call holds it. The writer opens the FIFO for writing without blocking, which lets an
        // open stuck waiting for a writer return.
        auto const call = [result, read = c.path] { *result = read_dns_servers(read, 65536); };
        auto const writer = [fifo = path] { close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); };
        CallEnd const end = watchCall(call, writer);
        if (end != CallEnd::Returned) {
            ADD_FAILURE() << c.path
                          << (end == CallEnd::Endless ? ": read without end"
                                                      : ": the open blocked");
            continue;
        }
        EXPECT_FALSE(result->ok) << c.path;
        EXPECT_EQ(c.error, result->error) << c.path;
    }
}

}  // namespace
