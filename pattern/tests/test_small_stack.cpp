// Jobs of the driver run on 128 KiB stacks: a very deep trie must build, compile, save,
// load, match and be freed there.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>

#include "pattern/acism.h"
#include "pattern/pattern_trie.h"
#include "pattern_test_util.h"

namespace {

// The thread writes these fields, and the test reads them only after pthread_join returns.
struct deep_work {
    std::string path;
    bool compiled_matches = false;
    bool loaded_matches = false;
};

void* run(void* arg)
{
    auto& w = *static_cast<deep_work*>(arg);
    // 200000 bytes give a chain of 200000 states, so any recursion per level would overflow the
    // 128 KiB stack.
    const std::string deep(200000, 'q');
    {
        auto trie = std::make_unique<pattern::pattern_trie>();
        trie->add_string(deep, 1);
        trie->add_string("^" + deep.substr(0, 5000) + "*" + deep, 2);
        trie->init();
        const pattern::acism a = trie->compile();
        // Freed here so that the trie's teardown also runs on the small stack.
        trie.reset();
        // deep.substr(1) is one byte too short for either final fragment, so it must not match.
        w.compiled_matches = a.check(deep) && !a.check(deep.substr(1));
        a.save(w.path);
    }
    pattern::acism loaded;
    loaded.load(w.path);
    w.loaded_matches = loaded.check("x" + deep);
    return nullptr;
}

}  // namespace

TEST(SmallStack, DeepTrieNeedsNoRecursion)
{
    pattern_test::temp_file f("deep.tree");
    deep_work w{f.path()};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run, &w), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(w.compiled_matches);
    EXPECT_TRUE(w.loaded_matches);
}
