/*
 * Compiles either a literal set or a list of regular expressions into one Hyperscan block-mode
 * database with one scratch space. Both are held in unique_ptrs that call Hyperscan's free
 * functions. Both constructors number the patterns 0 to n-1 and pass the compile's result to
 * adopt. scan answers only whether any match exists.
 */
#include "hs_matcher.h"

#include <stdexcept>

namespace pattern_bench {

hs_matcher::hs_matcher(const std::vector<std::string>& literals)
{
    std::vector<const char*> exprs;
    std::vector<std::size_t> lens;
    // No single-match flag and one id per literal: Hyperscan's compile takes minutes
    // otherwise. The scan stops at the first match anyway.
    std::vector<unsigned> flags(literals.size(), 0);
    std::vector<unsigned> ids(literals.size());
    for (unsigned i = 0; i < ids.size(); ++i)
        ids[i] = i;
    for (const std::string& s : literals) {
        // hs_compile_lit_multi takes the lengths as well, so the literals need no NUL end.
        exprs.push_back(s.data());
        lens.push_back(s.size());
    }
    hs_database_t* db = nullptr;
    hs_compile_error_t* err = nullptr;
    const int status = hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(),
                                            static_cast<unsigned>(literals.size()), HS_MODE_BLOCK,
                                            nullptr, &db, &err);
    adopt(status, db, err);
}

hs_matcher::hs_matcher(const hs_expressions& expressions)
{
    std::vector<const char*> exprs;
    // hs_compile_multi reads NUL-terminated expressions, hence c_str.
    for (const std::string& p : expressions.patterns)
        exprs.push_back(p.c_str());
    const std::vector<unsigned> flags(exprs.size(), expressions.flags);
    std::vector<unsigned> ids(exprs.size());
    for (unsigned i = 0; i < ids.size(); ++i)
        ids[i] = i;
    hs_database_t* db = nullptr;
    hs_compile_error_t* err = nullptr;
    const int status =
        hs_compile_multi(exprs.data(), flags.data(), ids.data(),
                         static_cast<unsigned>(exprs.size()), HS_MODE_BLOCK, nullptr, &db, &err);
    adopt(status, db, err);
}

void hs_matcher::adopt(int status, hs_database_t* db, hs_compile_error_t* err)
{
    if (status != HS_SUCCESS) {
        const std::string text = err ? err->message : "unknown";
        hs_free_compile_error(err);
        throw std::runtime_error("hyperscan compile: " + text);
    }
    // db_ takes ownership before the scratch is allocated, so if that allocation throws, the
    // member's destructor still frees the database.
    db_.reset(db);
    hs_scratch_t* scratch = nullptr;
    if (hs_alloc_scratch(db, &scratch) != HS_SUCCESS)
        throw std::runtime_error("hyperscan scratch");
    scratch_.reset(scratch);
}

// One scratch serves every scan of this matcher, so scans of the same matcher must not run at the
// same time.
bool hs_matcher::scan(std::string_view text) const
{
    bool found = false;
    auto on_match = [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) {
        *static_cast<bool*>(ctx) = true;
        return 1;  // stop at the first match
    };
    // Returning nonzero from on_match stops hs_scan early; its return code is not read, and found
    // alone carries the answer.
    hs_scan(db_.get(), text.data(), static_cast<unsigned>(text.size()), 0, scratch_.get(), on_match,
            &found);
    return found;
}

std::size_t hs_matcher::database_bytes() const
{
    std::size_t n = 0;
    // n stays 0 if the size can't be read.
    hs_database_size(db_.get(), &n);
    return n;
}

}  // namespace pattern_bench
