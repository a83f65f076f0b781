// Eight threads parsing different address lists at once give what one thread gives.
#include "Common/tests/ThreadCpuTime.h"
#include "mime/addresses/rfc5321.h"
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> sampleLists()
{
    const char* names[] = {"",
                           "John Smith ",
                           "\"Smith, John\" ",
                           "=?UTF-8?B?SsO2cmc=?= ",
                           "=?ISO-8859-1?Q?Andr=E9?= Pirard ",
                           "John (boss) Q. Public "};
    // The last address has no domain, so the sample also holds an address of that shape.
    const char* addrs[] = {"j@x.org", "\"j s\"@x.org", "a.b@[192.0.2.1]", "@r.org:k@y.org", "bad@"};
    std::vector<std::string> lists;
    for (int i = 0; i < 240; ++i) {
        std::string list;
        for (int k = 0; k <= i % 4; ++k) {
            if (k)
                list += ", ";
            const char* name = names[(i + k) % 6];
            // Angle brackets are added only after a non-empty display name; with the empty name
            // the address stands bare.
            list += std::string(name) + (*name ? "<" : "") + addrs[(i * 7 + k) % 5] +
                    (*name ? ">" : "");
        }
        if (i % 5 == 0)
            list = "Team: " + list + ";, z@x.org";
        lists.push_back(list);
    }
    return lists;
}

// Joins every output of one text, success flags included, into a single string, so that comparing
// strings compares all parsers at once.
std::string reading(const std::string& text)
{
    rfc5322::MailGroups groups;
    bool ok = rfc5322::address_list_object::parse(text, groups);
    rfc5322::MailBox box;
    bool boxOk = box.setRawString(text);
    rfc5321::MailBox path;
    // The rfc5321 path is always fed the rfc5322 mailbox's address in angle brackets, whether or
    // not setRawString accepted the text.
    bool pathOk = path.set("<" + box.getMail() + ">");
    return std::to_string(ok) + groups.getRawString() + "|" + groups.getMimeString() + "|" +
           std::to_string(boxOk) + box.getMimeMail() + "|" + std::to_string(pathOk) +
           path.getMail();
}

TEST(Rfc5322Threads, EightThreadsReadAsOneDoes)
{
    const std::vector<std::string> lists = sampleLists();
    // The expected readings come from the main thread alone, before any worker starts.
    std::vector<std::string> expected;
    for (const std::string& list : lists)
        expected.push_back(reading(list));

    const int kThreads = 8;
    // Each thread writes only its own row, and `lists` is only read, so the threads share no
    // written state and need no lock.
    std::vector<std::vector<std::string>> results(kThreads, std::vector<std::string>(lists.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another place in the table, so different texts meet.
            for (int round = 0; round < 5; ++round)
                for (size_t n = 0; n < lists.size(); ++n) {
                    // Thread t starts 31 * t entries further on (mod 240); each of the five rounds
                    // overwrites the same slot, so the final comparison sees the last round.
                    size_t i = (n + t * 31) % lists.size();
                    results[t][i] = reading(lists[i]);
                }
        });
    }
    // All threads must have joined before their rows are compared.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(expected, results[t]) << "thread " << t;
}

// `piece` again and again until the text holds at least `n` bytes.
std::string repeatedTo(size_t n, const std::string& piece)
{
    std::string text;
    while (text.size() < n)
        text += piece;
    return text;
}

// Hostile header values, read on a thread with the 128 KiB stack of the runtime's async
// threads: nothing may recurse per input byte, and each must be read in linear time.
std::vector<std::string> hostileTexts()
{
    // Each text is 200000 bytes or just over, far more levels than a 128 KiB stack could hold with
    // one frame per byte.
    const size_t n = 200000;
    return {
        std::string(n, '('),
        "j@x.org " + std::string(n, '('),
        "(" + std::string(n, 'x'),
        std::string(n, '"'),
        "\"" + std::string(n, 'a'),
        std::string(n, ','),
        std::string(n / 2, 'a') + std::string(n / 2, ' ') + "<",
        repeatedTo(n, "a:"),
        repeatedTo(n, "a (b) . \"c\" "),
        repeatedTo(n, "<@a,@b:"),
        repeatedTo(n, "=?UTF-8?Q?a?= ") + "<j@x.org>",
    };
}

// Handed to the thread through pthread's void* argument; the thread fills `cpu`, and the test
// reads it only after the join.
struct HostileReading {
    std::vector<std::string> texts;
    std::chrono::nanoseconds cpu{};  // what the reading thread spent on them
};

void* readHostile(void* arg)
{
    HostileReading& reading = *static_cast<HostileReading*>(arg);
    reading.cpu = threadCpuTimeOf([&reading] {
        for (const std::string& text : reading.texts) {
            rfc5322::MailGroups groups;
            // Results are ignored here; only that each reader returns, within the stack and the
            // time, is tested.
            rfc5322::address_list_object::parse(text, groups);
            rfc5322::MailBox box;
            box.setRawString(text);
            // The display-name constructor is a fourth reader of the same text.
            rfc5322::DisplayName name(text);
            rfc5321::MailBox path;
            path.set(text);
        }
    });
    return nullptr;
}

TEST(Rfc5322Threads, HostileTextOnASmallStack)
{
    HostileReading reading{hostileTexts()};
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    // pthread is used instead of std::thread because std::thread offers no way to choose the stack
    // size.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 128 * 1024));
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, readHostile, &reading));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The bound is on CPU time, not wall time, so a loaded machine does not fail it.
    EXPECT_LT(reading.cpu, std::chrono::seconds(20));
}

}  // namespace
