#pragma once
// Small helpers shared by the automaton tests.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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
