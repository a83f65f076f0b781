/*
 * Builds the benchmark's word lists and texts from a seeded linear congruential sequence, so every
 * run makes the same bytes. category_words names entries with base-26 letters. html_text and
 * japanese_text each start a fresh sequence and use zipf_rank to scatter words from those lists
 * among filler words.
 */
#include "bench/wordform/corpus.h"

#include <cmath>

namespace wordform_bench {
namespace {

// A fixed sequence, the same on every run.
class sequence {
public:
    uint32_t next(uint32_t bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the 31 bits from bit 33 upward, then reduces them modulo bound, which must not be
        // zero.
        return static_cast<uint32_t>((m_state >> 33) % bound);
    }

private:
    uint64_t m_state = 42;
};

// Ranks below `bound` drawn log-uniformly: rank r comes about as often as the r-th word of
// natural text (Zipf), so a few words are frequent and most are rare.
uint32_t zipf_rank(sequence& seq, uint32_t bound)
{
    const double u = seq.next(1u << 30) / double(1u << 30);
    // u lies in [0, 1), so bound^u lies in [1, bound). With bound 9000 and u 0.5, pow gives 94.87,
    // cut to 94, so r is 93. The clamp covers pow rounding up to bound.
    const uint32_t r = static_cast<uint32_t>(std::pow(double(bound), u)) - 1;
    return r < bound ? r : bound - 1;
}

}  // namespace

std::string letters(uint64_t n)
{
    std::string s;
    // The do loop gives "a" for n = 0. For 27 it gives "bb" (27 % 26 = 1, then 1).
    do {
        s += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return s;
}

std::vector<std::pair<std::string, int>> category_words(int c)
{
    std::vector<std::pair<std::string, int>> out;
    // Category c owns ids from c * 10000. Phrase k reuses the letters of word k under its own
    // prefixes.
    const uint64_t base = uint64_t(c) * 10000;
    for (int k = 0; k < words_per_category; ++k)
        out.emplace_back("!w" + letters(base + k), 1);
    for (int k = 0; k < phrases_per_category; ++k)
        out.emplace_back("!p" + letters(base + k) + " !q" + letters(base + k), 2);
    return out;
}

const std::vector<std::string>& japanese_words()
{
    static const std::vector<std::string> words = {
        "学生",       "先生",       "日本",       "東京",         "大学",           "会社",
        "電話",       "新聞",       "天気",       "時間",         "仕事",           "音楽",
        "映画",       "写真",       "料理",       "旅行",         "勉強",           "世界",
        "言葉",       "問題",       "今日",       "明日",         "友達",           "家族",
        "ありがとう", "こんにちは", "さようなら", "コンピュータ", "インターネット", "メール",
        "テレビ",     "ラジオ"};
    return words;
}

std::string html_text(size_t bytes)
{
    sequence seq;
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        text += "<p class=\"c" + letters(seq.next(20)) + "\">";
        for (int i = 0; i < 12; ++i) {
            const uint32_t r = seq.next(100);
            const uint64_t id =
                uint64_t(seq.next(100)) * 10000 + zipf_rank(seq, words_per_category);
            // Out of 100 tokens, 5 are category words, 1 a phrase, 1 a reference and the rest
            // x-prefixed filler. ids span categories 0 to 99.
            if (r < 5)
                text += "w" + letters(id);
            else if (r < 6)
                text += "p" + letters(id % 10000 < phrases_per_category ? id : id - id % 10000) +
                        " q" + letters(id % 10000 < phrases_per_category ? id : id - id % 10000);
            else if (r < 7)
                text += "&amp;";
            else
                text += "x" + letters(zipf_rank(seq, 50000));
            text += seq.next(8) == 0 ? ", " : " ";
        }
        text += "</p>\n";
    }
    return text;
}

// A two-ideograph word of rank r (U+4E00 onwards): the filler words of Japanese text, most of
// which no category holds.
std::string ideograph_word(uint32_t r)
{
    std::string w;
    // With r below 40000 the code points are U+4E00 + r % 400 and U+4F90 + r / 400, so each takes
    // three UTF-8 bytes.
    for (uint32_t cp : {0x4E00 + r % 400, 0x4E00 + 400 + r / 400}) {
        w += char(0xE0 | (cp >> 12));
        w += char(0x80 | ((cp >> 6) & 0x3F));
        w += char(0x80 | (cp & 0x3F));
    }
    return w;
}

std::string japanese_text(size_t bytes)
{
    sequence seq;
    const std::vector<std::string>& words = japanese_words();
    const std::string kana[] = {"は", "が", "を", "に", "で", "と", "の", "も", "です", "ます"};
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        // Each sentence has 5 to 12 words, one in twenty from japanese_words, each followed by a
        // particle.
        for (int n = 5 + int(seq.next(8)); n > 0; --n) {
            if (seq.next(20) == 0)
                text += words[zipf_rank(seq, uint32_t(words.size()))];
            else
                text += ideograph_word(zipf_rank(seq, 40000));
            text += kana[seq.next(10)];
            if (seq.next(6) == 0)
                text += "、";
        }
        text += "。";
        if (seq.next(10) == 0)
            text += "\n";
    }
    return text;
}

}  // namespace wordform_bench
