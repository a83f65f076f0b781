// The background jobs of pattern_drv outside the runtime: every failure, out of memory
// included, ends as status -1 with a text, never as an exception leaving the job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "pattern/driver/tree_job.h"
#include "pattern_test_util.h"

// The runtime's allocator, for a test binary that has no runtime.
extern "C" void* driver_alloc(std::size_t size) { return std::malloc(size); }
extern "C" void driver_free(void* p) { std::free(p); }

namespace {

// Makes operator new fail once the countdown reaches zero; negative means never.
long g_allocations_left = -1;

void* take(std::size_t n)
{
    if (g_allocations_left == 0)
        return nullptr;
    if (g_allocations_left > 0)
        --g_allocations_left;
    return std::malloc(n ? n : 1);
}

// Kept out of line: inlined into a delete-expression, free() looks mismatched to the compiler.
[[gnu::noinline]] void give_back(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p); }

using pattern_drv::tree_job;

namespace {

struct job_deleter {
    void operator()(tree_job* j) const { tree_job::destroy(j); }
};
using job_ptr = std::unique_ptr<tree_job, job_deleter>;

job_ptr compile_job(const std::vector<std::string>& patterns)
{
    job_ptr job(tree_job::create());
    job->trie = std::make_unique<pattern::pattern_trie>();
    for (const std::string& p : patterns)
        job->trie->add_string(p, 0);
    return job;
}

}  // namespace

TEST(DriverJobs, CompileGivesAMatcherAndDropsTheTrie)
{
    job_ptr job = compile_job({"abc", "x*y"});
    pattern_drv::async_tree_compile(job.get());
    EXPECT_EQ(job->status, 0);
    EXPECT_FALSE(job->trie);
    ASSERT_TRUE(job->matcher);
    EXPECT_TRUE(job->matcher->check("yxy"));
}

TEST(DriverJobs, CompileOverItsMemoryLimitFails)
{
    job_ptr job = compile_job({"a*z", "aa*z", "aaa*z", "aaaaaaaaaaaaaaaaaaaa*y"});
    job->max_compile_bytes = 100;
    pattern_drv::async_tree_compile(job.get());
    EXPECT_EQ(job->status, -1);
    EXPECT_EQ(job->error, "Compiled tree needs more than 100 bytes (max_compile_bytes)");
    EXPECT_FALSE(job->matcher);
    EXPECT_FALSE(job->trie);
}

TEST(DriverJobs, LoadFailuresCarryTheErrorText)
{
    job_ptr job(tree_job::create());
    job->path = "/nonexistent/t.tree";
    pattern_drv::async_tree_load(job.get());
    EXPECT_EQ(job->status, -1);
    EXPECT_FALSE(job->matcher);
    EXPECT_EQ(job->error, "Error open file /nonexistent/t.tree");
}

TEST(DriverJobs, RunningOutOfMemoryIsAnErrorNotACrash)
{
    int failures = 0;
    for (long budget : {0L, 3L, 50L, 400L}) {
        job_ptr job = compile_job({"abc", "x*y", "^q*r$", "hello", "world"});
        g_allocations_left = budget;
        pattern_drv::async_tree_compile(job.get());
        g_allocations_left = -1;
        if (job->status == 0)
            continue;
        ++failures;
        EXPECT_EQ(job->error, "std::bad_alloc") << budget;
        EXPECT_FALSE(job->matcher);
        EXPECT_FALSE(job->trie);
    }
    EXPECT_GE(failures, 2);

    pattern_test::temp_file f("jobs.tree");
    pattern_test::compile({"abc"}).save(f.path());
    job_ptr load(tree_job::create());
    load->path = f.path();
    g_allocations_left = 1;
    pattern_drv::async_tree_load(load.get());
    g_allocations_left = -1;
    EXPECT_EQ(load->status, -1);
    EXPECT_EQ(load->error, "std::bad_alloc");
    EXPECT_FALSE(load->matcher);
}

// What the runtime calls for a job whose port closed first: everything the job holds goes.
TEST(DriverJobs, DroppedJobFreesWhatItHolds)
{
    tree_job* job = compile_job({"abc", "d*e"}).release();
    job->path = "/some/path/that/is/long/enough/to/live/on/the/heap.tree";
    job->matcher = std::make_unique<pattern::acism>(pattern_test::compile({"zz"}));
    tree_job::destroy(job);  // the sanitizer build reports anything left behind
}
