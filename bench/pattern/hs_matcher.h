#pragma once
// The same literal set, or regular expressions of the same meaning, compiled for Hyperscan
// in block mode; scan() stops at the first match, which is what acism::check answers.
#include <hs/hs.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pattern_bench {

// Regular expressions, all with the same flags.
struct hs_expressions {
    std::vector<std::string> patterns;
    unsigned flags = 0;
};

class hs_matcher {
public:
    explicit hs_matcher(const std::vector<std::string>& literals);
    explicit hs_matcher(const hs_expressions& expressions);

    bool scan(std::string_view text) const;
    std::size_t database_bytes() const;

private:
    // Takes the database a compile gave, or throws with the compile's message.
    void adopt(int status, hs_database_t* db, hs_compile_error_t* err);

    struct db_free {
        void operator()(hs_database_t* d) const { hs_free_database(d); }
    };
    struct scratch_free {
        void operator()(hs_scratch_t* s) const { hs_free_scratch(s); }
    };
    std::unique_ptr<hs_database_t, db_free> db_;
    std::unique_ptr<hs_scratch_t, scratch_free> scratch_;
};

}  // namespace pattern_bench
