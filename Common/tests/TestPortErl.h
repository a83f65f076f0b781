// A command object for the framework's own tests: one command per executor kind and per way
// a command can end, served by the test driver and the test port program exactly as the
// production command objects are.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ErlUtils.h"
#include "Common/tests/PiecewiseTerm.h"

// The answer of "bytes_in_pieces": the list of `count` bytes 0, 1, 2, ... (modulo 256),
// written to the reply in pieces rather than encoded into it.
struct BytesInPieces {
    int count;
};

inline void addparam(CIPCParams& out, const BytesInPieces& bytes)
{
    std::vector<char> values(static_cast<size_t>(bytes.count));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<char>(i);
    CIPCParams term;
    addparam(term, values);
    out.addTail(boost::make_shared<PiecewiseTerm>(term.adv.data));
}

// Where "block" requests wait until a test opens it (never longer than 30 seconds), for tests
// that run the request loop in their own process.
class TestGate {
public:
    static TestGate& instance()
    {
        static TestGate gate;
        return gate;
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = false;
    }
    void pass()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_waiting;
        m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_open; });
        --m_waiting;
    }
    int waiting()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// The gates a command object awaited before it went, by its name: what a test reads back after
// its port has closed, to tell the jobs that ran from the ones that were skipped.
class RetiredGateCounts {
public:
    static RetiredGateCounts& instance()
    {
        static RetiredGateCounts counts;
        return counts;
    }
    void add(const std::string& name, int gates)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gates[name] = gates;
    }
    // -1 while no command object of that name has gone.
    int gatesOf(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_gates.find(name);
        return found == m_gates.end() ? -1 : found->second;
    }

private:
    std::mutex m_lock;
    std::map<std::string, int> m_gates;
};

class TestPortErl : public IEtermClass, public boost::enable_shared_from_this<TestPortErl> {
public:
    ~TestPortErl() override
    {
        if (!m_name.empty())
            RetiredGateCounts::instance().add(m_name, m_gates.load());
    }

    boost::shared_ptr<IBuilder> createBuilder() override
    {
        m_builder.reset(new Builder<TestPortErl>(shared_from_this()));
        m_builder->build(&TestPortErl::ping, "ping");
        m_builder->build(&TestPortErl::echo, "echo");
        m_builder->build(&TestPortErl::echoBinary, "echo_binary");
        m_builder->build(&TestPortErl::add, "add");
        m_builder->build(&TestPortErl::sleep, "sleep");
        m_builder->build(&TestPortErl::fail, "fail");
        m_builder->build(&TestPortErl::failBare, "fail_bare");
        m_builder->build(&TestPortErl::stlFail, "stl_fail");
        m_builder->build(&TestPortErl::unknownFail, "unknown_fail");
        m_builder->build(&TestPortErl::bytesInPieces, "bytes_in_pieces");
        m_builder->build(&TestPortErl::block, "block");
        m_builder->build(&TestPortErl::name, "name");
        m_builder->build(&TestPortErl::awaitGate, "await_gate");
        m_builder->build(&TestPortErl::retiredGates, "retired_gates");
        return m_builder;
    }

    void ping() {}
    std::string echo(const std::string& text) { return text; }
    // By value: the decoded argument is handed over and goes back without a copy.
    binary_buffer echoBinary(binary_buffer bytes) { return bytes; }
    int add(int a, int b) { return a + b; }
    // Answers after the given milliseconds (at most ten seconds).
    int sleep(int milliseconds)
    {
        int span = milliseconds < 0 ? 0 : (milliseconds > 10000 ? 10000 : milliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(span));
        return milliseconds;
    }
    void fail(const std::string& text) { throw PortException("test_failure", text); }
    void failBare() { throw PortException("bare_failure"); }
    void stlFail() { throw std::out_of_range("index out of range"); }
    void unknownFail() { throw 42; }
    // At most 1 MiB.
    BytesInPieces bytesInPieces(int count) { return {std::max(0, std::min(count, 1 << 20))}; }
    void block() { TestGate::instance().pass(); }

    // Names this command object, once, before any gate: its count is kept under the name when it
    // goes.
    void name(const std::string& text) { m_name = text; }
    // Counts a gate begun, then answers once the file `path` exists (looked for every
    // millisecond): a job whose end the test decides, not the clock. After ten minutes, longer
    // than any test runs, it gives up (false), so that a test that died leaves no thread behind.
    bool awaitGate(const std::string& path)
    {
        ++m_gates;
        for (int tries = 0; tries < 600000; ++tries) {
            if (access(path.c_str(), F_OK) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The gates the command object named `name` began, once it has gone (its port closed and
    // its last job ended); -1 before.
    int retiredGates(const std::string& name)
    {
        return RetiredGateCounts::instance().gatesOf(name);
    }

private:
    boost::shared_ptr<Builder<TestPortErl>> m_builder;
    std::string m_name;
    std::atomic<int> m_gates{0};
};
