#pragma once
// Reproducible test data: domain- and URL-like literal patterns, short URL texts and a
// long text in which no pattern occurs, so that every matcher reads all of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pattern_bench {

std::vector<std::string> make_patterns(std::size_t count, std::uint64_t seed);

// Texts of about 100 bytes; roughly one in twenty carries one of the patterns.
std::vector<std::string> make_short_texts(const std::vector<std::string>& patterns,
                                          std::size_t count, std::uint64_t seed);

// About `bytes` bytes of URL-like lines; lines for which matches() holds are left out.
std::string make_long_text(std::size_t bytes, std::uint64_t seed,
                           const std::function<bool(const std::string&)>& matches);

}  // namespace pattern_bench
