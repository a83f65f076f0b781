// The times that the tests count in work instead (CI runs on loaded machines): the driver
// client against the stand-in driver (a broken call and the call after it, a stop with the NAT
// thread idle and behind a silent read, lookups beside a misbehaving driver and during a flood
// of signals) and the timer service (a zero-delay timer, a stop). Each reports milliseconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/TdiDevice.h"
#include "ports/connmon/TdiHandler.h"
#include "ports/connmon/fwtimer.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/tests/PortDrain.h"
#include "ports/connmon/tests/StandinDriver.h"

namespace {

using standin::Mode;
using standin::StandinDriver;

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
}

// A stand-in driver in a folder of its own. The folder is the first member: the paths below are
// made from it.
struct Bench {
    Bench()
    {
        int error = 0;
        if (!driver.start(error))
            throw std::runtime_error("the stand-in driver did not start: error " +
                                     std::to_string(error));
    }
    ~Bench() { driver.stop(); }
    CTDIHandler::Options options(uint32_t timeoutMs)
    {
        return {devicePath, notifyPath, timeoutMs, 0};
    }
    // Waits until the stand-in holds a request it leaves unanswered.
    void awaitUnanswered(unsigned before)
    {
        while (driver.stats().unanswered <= before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ScratchFolder folder{"bench_device"};
    std::string devicePath = folder.path("device");
    std::string notifyPath = folder.path("notify");
    StandinDriver driver{devicePath, notifyPath};
};

const Mode kHostile[] = {Mode::Oversized, Mode::Silent, Mode::Drop};
const char* const kHostileNames[] = {"oversized", "silent", "drop"};

// A read that the driver breaks (time-out 200 ms), then a call that fails at once.
void BM_BrokenDeviceCall(benchmark::State& state)
{
    Bench bench;
    Mode mode = kHostile[state.range(0)];
    state.SetLabel(kHostileNames[state.range(0)]);
    double nextCallUs = 0;
    for (auto _ : state) {
        TdiDevice device(bench.devicePath, 200);
        device.OpenDevice();
        bench.driver.setMode(mode);
        _connect_info records[2];
        auto begin = std::chrono::steady_clock::now();
        device.ReadConnectEvents(records, sizeof records);
        state.SetIterationTime(msSince(begin) / 1000);
        bench.driver.setMode(Mode::Normal);
        begin = std::chrono::steady_clock::now();
        device.setExcludeProcess(1);
        nextCallUs = msSince(begin) * 1000;
    }
    state.counters["next_call_us"] = nextCallUs;
}

// Stop with the NAT thread idle.
void BM_StopIdle(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        CTDIHandler handler(bench.options(2000));
        handler.Start();
        auto begin = std::chrono::steady_clock::now();
        handler.Stop();
        state.SetIterationTime(msSince(begin) / 1000);
    }
}

// Stop while the NAT thread's read waits on a silent driver, with a device time-out of 600 s:
// about the 2 s of the stop's own wait.
void BM_StopBehindSilentRead(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        bench.driver.setMode(Mode::Normal);
        CTDIHandler handler(bench.options(600000));
        handler.Start();
        bench.driver.setMode(Mode::Silent);
        unsigned before = bench.driver.stats().unanswered;
        bench.driver.signal(1);
        bench.awaitUnanswered(before);
        auto begin = std::chrono::steady_clock::now();
        handler.Stop();
        state.SetIterationTime(msSince(begin) / 1000);
    }
}

// What "get_original_dst" does for a port without a record (11 lookups 1 ms apart) while the
// NAT thread's read meets a misbehaving driver (time-out 300 ms, as in the end-to-end test).
void BM_LookupBesideHostileDriver(benchmark::State& state)
{
    Bench bench;
    state.SetLabel(kHostileNames[state.range(0)]);
    CTDIHandler handler(bench.options(300));
    handler.Start();
    bench.driver.setMode(kHostile[state.range(0)]);
    for (auto _ : state) {
        bench.driver.signal(1);
        std::string ip;
        unsigned short port = 0;
        unsigned long pid = 0;
        auto begin = std::chrono::steady_clock::now();
        for (int lookup = 1; lookup <= 11 && !handler.GetConnectInfo(41000, ip, port, pid);
             ++lookup)
            if (lookup < 11)
                platform::sleepMs(1);
        state.SetIterationTime(msSince(begin) / 1000);
    }
    bench.driver.setMode(Mode::Normal);
    handler.Stop();
}

// 100 lookups while 20,000 signals flood the NAT thread.
void BM_LookupsDuringSignalFlood(benchmark::State& state)
{
    Bench bench;
    CTDIHandler handler(bench.options(2000));
    handler.Start();
    for (auto _ : state) {
        std::thread flood([&bench] { bench.driver.signal(20000); });
        std::string ip;
        unsigned short port = 0;
        unsigned long pid = 0;
        auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            handler.GetConnectInfo(1, ip, port, pid);
        state.SetIterationTime(msSince(begin) / 1000);
        flood.join();
    }
    handler.Stop();
}

// From arming a zero-delay timer until its message ran (the service looks every 100 ms).
void BM_TimerZeroDelay(benchmark::State& state)
{
    CTimerManager timers;
    struct Count : IBaseExec {
        explicit Count(std::atomic<int>& counter) : counter(counter) {}
        void Execute() override { ++counter; }
        std::atomic<int>& counter;
    };
    for (auto _ : state) {
        std::atomic<int> fired{0};
        auto begin = std::chrono::steady_clock::now();
        timers.StartTime(boost::shared_ptr<IBaseExec>(new Count(fired)), 0);
        while (fired == 0)
            drainPort(5);
        state.SetIterationTime(msSince(begin) / 1000);
    }
}

// The timer service's stop: its thread wakes on the quit event.
void BM_TimerServiceStop(benchmark::State& state)
{
    for (auto _ : state) {
        CTimerManager timers;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto begin = std::chrono::steady_clock::now();
        timers.Stop();
        state.SetIterationTime(msSince(begin) / 1000);
    }
}

BENCHMARK(BM_BrokenDeviceCall)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StopIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StopBehindSilentRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LookupBesideHostileDriver)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_LookupsDuringSignalFlood)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_TimerZeroDelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TimerServiceStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
