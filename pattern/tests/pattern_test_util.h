#pragma once
// Small helpers shared by the automaton tests.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pattern/acism.h"
#include "pattern/pattern_trie.h"

namespace pattern_test {

inline void fill(pattern::pattern_trie& trie, const std::vector<std::string>& patterns)
{
    unsigned id = 0;
    for (const std::string& p : patterns)
        trie.add_string(p, ++id);
    trie.init();
}

inline pattern::acism compile(const std::vector<std::string>& patterns)
{
    pattern::pattern_trie trie;
    fill(trie, patterns);
    return trie.compile();
}

// Words over the first few letters, and patterns of them with stars and anchors: small
// alphabets make sets whose strings are suffixes of one another.
class random_patterns {
public:
    random_patterns(unsigned seed, int letters) : rng_(seed), letters_(letters) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string word(int max_len)
    {
        std::string w;
        for (int i = 1 + pick(max_len); i > 0; --i)
            w += static_cast<char>('a' + pick(letters_));
        return w;
    }

    // 1 to max_fragments words joined by stars; each anchor one time in anchor_odds.
    std::string pattern(int anchor_odds, int max_fragments, int max_len)
    {
        std::string p = pick(anchor_odds) == 0 ? "^" : "";
        for (int f = pick(max_fragments); f >= 0; --f)
            p += word(max_len) + (f ? "*" : "");
        if (pick(anchor_odds) == 0)
            p += "$";
        return p;
    }

private:
    std::mt19937 rng_;
    int letters_;
};

// The node reached from the root by the bytes of path, or nullptr.
inline const pattern::node* find_node(const pattern::pattern_trie& t, const std::string& path)
{
    const pattern::node* n = t.root();
    for (char c : path) {
        n = t.nodes().find_child(n, static_cast<std::uint8_t>(c));
        if (!n)
            return nullptr;
    }
    return n;
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file name in the temporary folder, removed when the object goes.
class temp_file {
public:
    explicit temp_file(const std::string& stem)
        : path_("/tmp/pattern_test_" + std::to_string(getpid()) + "_" + stem)
    {
    }
    ~temp_file() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace pattern_test
