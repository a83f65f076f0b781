// The texts and word lists of the wordform benchmark, made the same way on every run (the Erlang
// half makes the same word lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wordform_bench {

constexpr int words_per_category = 9000;
constexpr int phrases_per_category = 1000;

// Base-26 letters of n, least significant first.
std::string letters(uint64_t n);

// Category c: 9,000 words of weight 1 and 1,000 two-word phrases of weight 2, marked with '!'.
std::vector<std::pair<std::string, int>> category_words(int c);

// Japanese words (UTF-8); the first category holds them too.
const std::vector<std::string>& japanese_words();

// HTML-like text of about `bytes` bytes: paragraphs of filler words with words and phrases of
// the first 100 categories among them, tags, references and punctuation. Words are drawn with
// Zipf-like frequencies, as natural text has them.
std::string html_text(size_t bytes);
// Japanese sentences in UTF-8 of about `bytes` bytes: words of two ideographs with Zipf-like
// frequencies and particles, one word in twenty one of japanese_words().
std::string japanese_text(size_t bytes);

}  // namespace wordform_bench
