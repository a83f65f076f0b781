#pragma once
// The same literal set compiled for Hyperscan in block mode; scan() stops at the first
// match, which is what acism::check answers.
#include <hs/hs.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pattern_bench {

class hs_matcher {
public:
    explicit hs_matcher(const std::vector<std::string>& literals);

    bool scan(std::string_view text) const;
    std::size_t database_bytes() const;

private:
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
