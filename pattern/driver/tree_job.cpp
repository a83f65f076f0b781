/*
 * Allocates jobs in runtime memory and runs both job kinds on async threads, turning every
 * exception into a failed job. Compile initialises the moved-in trie, compiles it within
 * max_compile_bytes and drops it; load reads a tree file into a new matcher. On failure fail()
 * sets status -1 and drops trie and matcher, so drv_ready_async installs none and sends the stored
 * text.
 */
#include "pattern/driver/tree_job.h"

#include <erl_driver.h>

#include <exception>
#include <new>

#include "pattern/AcismError.h"

namespace pattern_drv {

tree_job* tree_job::create()
{
    void* mem = driver_alloc(sizeof(tree_job));
    return mem ? new (mem) tree_job() : nullptr;
}

void tree_job::destroy(void* job)
{
    auto* j = static_cast<tree_job*>(job);
    j->~tree_job();
    driver_free(j);
}

namespace {

// noexcept because it runs inside catch handlers; a failed copy of the text leaves error empty.
void fail(tree_job& job, const std::string& text) noexcept
{
    job.status = -1;
    job.matcher.reset();
    job.trie.reset();
    try {
        job.error = text;
    } catch (...) {
        job.error.clear();  // the sender falls back to a fixed text
    }
}

template <class Work>
void run_guarded(void* data, Work work) noexcept
{
    tree_job& job = *static_cast<tree_job*>(data);
    try {
        work(job);
    } catch (const pattern::AcismError& e) {
        // what() is copied under its own guard so an allocation failure here still ends in fail().
        std::string text;
        try {
            text = e.what();
        } catch (...) {
        }
        fail(job, text);
    } catch (const std::exception& e) {
        fail(job, e.what());
    } catch (...) {
        fail(job, "Unknown error");
    }
}

}  // namespace

void async_tree_compile(void* data)
{
    run_guarded(data, [](tree_job& job) {
        job.trie->init();
        job.matcher = std::make_unique<pattern::acism>(job.trie->compile(job.max_compile_bytes));
        job.trie.reset();
    });
}

void async_tree_load(void* data)
{
    run_guarded(data, [](tree_job& job) {
        auto matcher = std::make_unique<pattern::acism>();
        matcher->load(job.path);
        job.matcher = std::move(matcher);
    });
}

}  // namespace pattern_drv
