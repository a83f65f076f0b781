#pragma once
// One background job of pattern_drv: compiling a port's trie or loading a tree file.
// Jobs own everything they touch; the port's own data is changed only in callbacks.
#include <cstdint>
#include <memory>
#include <string>

#include "pattern/acism.h"
#include "pattern/pattern_trie.h"

namespace pattern_drv {

struct tree_job {
    std::unique_ptr<pattern::pattern_trie> trie;  // compile jobs
    std::uint64_t max_compile_bytes = pattern::kDefaultMaxCompileBytes;
    std::string path;                         // load jobs
    std::unique_ptr<pattern::acism> matcher;  // the result, absent after a failure
    int status = 0;                           // 0 success, -1 failure
    std::string error;

    // Job memory comes from the runtime's allocator; nullptr when there is none.
    static tree_job* create();
    // Also the free function the runtime calls for a job whose port has closed.
    static void destroy(void* job);
};

// The job functions, run on the runtime's asynchronous threads. They catch everything.
void async_tree_compile(void* job);
void async_tree_load(void* job);

}  // namespace pattern_drv
