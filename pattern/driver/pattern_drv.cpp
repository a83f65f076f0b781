// pattern_drv: per port, patterns collect in a trie; compiling it or loading a tree file
// runs as a background job whose completion installs the port's matcher and tells the
// port's owner {complete} or {error, Text}. Control answers are 4-byte native integers.
// The open string may set max_compile_bytes, the most memory one compile of the port takes.
#include <erl_driver.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "Common/Settings.h"
#include "Common/log/Logger.h"
#include "pattern/acism.h"
#include "pattern/driver/tree_job.h"
#include "pattern/pattern_trie.h"

using Utils::logger;

namespace pattern_drv {
namespace {

// Answers are negative errno values, 0, or 1 for a check that found a match; kInvalid also covers
// a job the runtime would not queue.
constexpr int kInvalid = -22;   // -EINVAL: unknown command, nothing to work on, not queued
constexpr int kNoMemory = -12;  // -ENOMEM

enum command : unsigned { kAddPattern = 0, kCompile = 1, kCheck = 2, kLoad = 3 };

// One per open port, placed in driver_alloc memory by drv_start; trie collects patterns and
// matcher is the last job's result, possibly null.
struct pattern_port {
    ErlDrvPort port;
    std::unique_ptr<pattern::pattern_trie> trie;
    std::unique_ptr<pattern::acism> matcher;
    std::uint64_t max_compile_bytes = pattern::kDefaultMaxCompileBytes;
};

// The null key leaves the choice of async thread to the runtime; tree_job::destroy is what it
// calls for a job whose port closes first.
int queue_job(pattern_port& p, tree_job* job, void (*work)(void*))
{
    if (driver_async(p.port, nullptr, work, job, tree_job::destroy) < 0)
        return kInvalid;
    return 0;
}

int start_compile(pattern_port& p)
{
    if (!p.trie)
        return kInvalid;
    // The replacement trie is made before anything is moved, so a bad_alloc here leaves the port's
    // trie intact.
    auto fresh = std::make_unique<pattern::pattern_trie>();
    tree_job* job = tree_job::create();
    if (!job)
        return kNoMemory;
    job->trie = std::move(p.trie);
    job->max_compile_bytes = p.max_compile_bytes;
    // The port keeps collecting into the empty trie, so patterns added while the job runs belong
    // to the next compile.
    p.trie = std::move(fresh);
    // The job may complete inside driver_async when the runtime has no async threads,
    // so it is not touched after a successful queueing.
    if (queue_job(p, job, async_tree_compile) == 0)
        return 0;
    // Queueing failed and the job never ran, so the collected patterns go back to the port.
    p.trie = std::move(job->trie);
    tree_job::destroy(job);
    return kInvalid;
}

int start_load(pattern_port& p, std::string_view path)
{
    tree_job* job = tree_job::create();
    if (!job)
        return kNoMemory;
    // If copying the path throws, the job is freed and the exception reaches drv_control, which
    // answers kNoMemory.
    try {
        job->path.assign(path.data(), path.size());
    } catch (...) {
        tree_job::destroy(job);
        throw;
    }
    const int answer = queue_job(p, job, async_tree_load);
    if (answer != 0)
        tree_job::destroy(job);
    return answer;
}

int run_command(pattern_port& p, unsigned command, std::string_view arg)
{
    switch (command) {
    case kAddPattern:
        if (!p.trie)
            return kInvalid;
        // Every pattern is added with id 0.
        p.trie->add_string(arg, 0);
        return 0;
    case kCompile:
        return start_compile(p);
    case kCheck:
        // There is no matcher until a job completes, and a failed job installs none, so checks
        // answer kInvalid until a later job succeeds.
        if (!p.matcher)
            return kInvalid;
        return p.matcher->check(arg) ? 1 : 0;
    case kLoad:
        return start_load(p, arg);
    default:
        return kInvalid;
    }
}

// In binary control mode a buffer of our own must be a driver binary.
ErlDrvSSizeT answer_with(int value, char** rbuf, ErlDrvSizeT rlen)
{
    char* out = *rbuf;
    // A caller buffer shorter than 4 bytes is replaced by a new binary; if that allocation fails
    // the answer is empty.
    if (rlen < sizeof value) {
        ErlDrvBinary* bin = driver_alloc_binary(sizeof value);
        if (!bin)
            return 0;
        *rbuf = reinterpret_cast<char*>(bin);
        out = bin->orig_bytes;
    }
    std::memcpy(out, &value, sizeof value);
    return sizeof value;
}

void send_complete(ErlDrvPort port)
{
    ErlDrvTermData spec[] = {ERL_DRV_ATOM, driver_mk_atom(const_cast<char*>("complete")),
                             ERL_DRV_TUPLE, 1};
    erl_drv_output_term(driver_mk_port(port), spec, sizeof spec / sizeof spec[0]);
}

void send_error(ErlDrvPort port, const std::string& text)
{
    // fail() leaves the text empty when copying a message ran out of memory, so an empty text is
    // sent as this fixed one.
    static const char kFallback[] = "std::bad_alloc";
    const char* bytes = text.empty() ? kFallback : text.data();
    const std::size_t length = text.empty() ? sizeof kFallback - 1 : text.size();
    ErlDrvTermData spec[] = {ERL_DRV_ATOM,
                             driver_mk_atom(const_cast<char*>("error")),
                             ERL_DRV_STRING,
                             reinterpret_cast<ErlDrvTermData>(bytes),
                             static_cast<ErlDrvTermData>(length),
                             ERL_DRV_TUPLE,
                             2};
    erl_drv_output_term(driver_mk_port(port), spec, sizeof spec / sizeof spec[0]);
}

// --- callbacks ---

int drv_init() { return 0; }

ErlDrvData drv_start(ErlDrvPort port, char* command)
{
    void* mem = driver_alloc(sizeof(pattern_port));
    if (!mem)
        return ERL_DRV_ERROR_GENERAL;
    // Placement new in runtime memory, so the catch below runs the destructor by hand before
    // driver_free.
    auto* p = new (mem) pattern_port{port, nullptr, nullptr};
    try {
        Utils::SettingsTable table;
        // The handler takes values from 1 to UINT64_MAX and stores them in the port; configure()
        // receives this table and the open command's option words.
        table.count("max_compile_bytes", 1, UINT64_MAX, pattern::kDefaultMaxCompileBytes,
                    [p](std::uint64_t v) { p->max_compile_bytes = v; });
        logger().configure(table, Utils::driverOptionWords(command));
        p->trie = std::make_unique<pattern::pattern_trie>();
    } catch (...) {
        logger().errorExt("port not started: out of memory");
        p->~pattern_port();
        driver_free(mem);
        return ERL_DRV_ERROR_GENERAL;
    }
    // In binary mode a replacement rbuf is taken as an ErlDrvBinary, which answer_with relies on.
    set_port_control_flags(port, PORT_CONTROL_FLAG_BINARY);
    return reinterpret_cast<ErlDrvData>(p);
}

void drv_stop(ErlDrvData data)
{
    // Jobs still queued for this port are freed through tree_job::destroy, so only the port's own
    // trie and matcher go here.
    auto* p = reinterpret_cast<pattern_port*>(data);
    p->~pattern_port();
    driver_free(p);
}

ErlDrvSSizeT drv_control(ErlDrvData data, unsigned int command, char* buf, ErlDrvSizeT len,
                         char** rbuf, ErlDrvSizeT rlen)
{
    auto& p = *reinterpret_cast<pattern_port*>(data);
    int answer;
    try {
        answer = run_command(p, command, std::string_view(buf, len));
    } catch (...) {
        logger().errorExt("control %u of %zu bytes failed: out of memory", command,
                          static_cast<size_t>(len));
        answer = kNoMemory;
    }
    return answer_with(answer, rbuf, rlen);
}

// Runs on the port's side after a job finishes; this is where the job's result reaches the port's
// data.
void drv_ready_async(ErlDrvData data, ErlDrvThreadData thread_data)
{
    auto& p = *reinterpret_cast<pattern_port*>(data);
    auto* job = reinterpret_cast<tree_job*>(thread_data);
    // Replaces the matcher even after a failure, when the job's is null.
    p.matcher = std::move(job->matcher);
    if (job->status == 0)
        send_complete(p.port);
    else
        send_error(p.port, job->error);
    tree_job::destroy(job);
}

char driver_name[] = "pattern_drv";

ErlDrvEntry make_entry()
{
    // Zeroed so every callback not set below is null.
    ErlDrvEntry e;
    std::memset(&e, 0, sizeof e);
    e.init = drv_init;
    e.start = drv_start;
    e.stop = drv_stop;
    e.driver_name = driver_name;
    e.control = drv_control;
    e.ready_async = drv_ready_async;
    e.extended_marker = ERL_DRV_EXTENDED_MARKER;
    e.major_version = ERL_DRV_EXTENDED_MAJOR_VERSION;
    e.minor_version = ERL_DRV_EXTENDED_MINOR_VERSION;
    e.driver_flags = 0;
    return e;
}

// Built once at namespace scope so the address DRIVER_INIT returns stays valid.
ErlDrvEntry entry = make_entry();

}  // namespace
}  // namespace pattern_drv

extern "C" {
DRIVER_INIT(pattern_drv) { return &pattern_drv::entry; }
}
