/*
 * Builds reproducible random domain- and URL-like strings from a seeded 64-bit Mersenne Twister.
 * word_source draws syllable labels, domains, paths and padded URLs. The three make_ functions use
 * it to build a set of distinct patterns, short texts that sometimes carry a pattern, and a long
 * text kept free of whatever the caller's test accepts. The same seed gives the same strings,
 * because every string follows from the order of pick calls.
 */
#include "corpus.h"

#include <random>
#include <unordered_set>

namespace pattern_bench {
namespace {

const char* const kTlds[] = {"com", "net", "org", "io", "ru", "de", "info", "biz", "co.uk", "xyz"};
const char kConsonants[] = "bcdfghklmnprstvz";
const char kVowels[] = "aeiouy";

class word_source {
public:
    explicit word_source(std::uint64_t seed) : rng_(seed) {}

    std::size_t pick(std::size_t n)
    {
        // n must be at least 1: pick(0) would ask for the range 0 to SIZE_MAX.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    std::string label()
    {
        std::string s;
        // Two to four syllables, each a consonant and a vowel, with a trailing consonant one time
        // in four; sizeof minus one leaves out the terminating NUL.
        for (std::size_t i = 2 + pick(3); i > 0; --i) {
            s += kConsonants[pick(sizeof kConsonants - 1)];
            s += kVowels[pick(sizeof kVowels - 1)];
            if (pick(4) == 0)
                s += kConsonants[pick(sizeof kConsonants - 1)];
        }
        if (pick(5) == 0)
            s += std::to_string(pick(100));
        return s;
    }

    std::string domain()
    {
        std::string d = pick(3) == 0 ? label() + "." : "";
        if (pick(6) == 0)
            d = "www." + d;
        return d + label() + "." + kTlds[pick(sizeof kTlds / sizeof kTlds[0])];
    }

    std::string path()
    {
        std::string p;
        for (std::size_t i = 1 + pick(3); i > 0; --i)
            p += "/" + (pick(3) == 0 ? std::to_string(pick(100000)) : label());
        return p;
    }

    // A full URL padded with a query to about 100 bytes.
    std::string url(const std::string& inner)
    {
        std::string u = (pick(2) ? "https://" : "http://") + inner + path();
        u += "?q=";
        // Pads with label pieces cut so the total ends at exactly 100 bytes; a URL already 100
        // bytes or longer after ?q= stays as it is.
        while (u.size() < 100)
            u += label().substr(0, 100 - u.size());
        return u;
    }

private:
    std::mt19937_64 rng_;
};

}  // namespace

std::vector<std::string> make_patterns(std::size_t count, std::uint64_t seed)
{
    word_source w(seed);
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    out.reserve(count);
    // Duplicates are dropped and drawing goes on until count distinct strings exist; about half of
    // the patterns get a path.
    while (out.size() < count) {
        std::string p = w.domain();
        if (w.pick(2) == 0)
            p += w.path();
        if (seen.insert(p).second)
            out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> make_short_texts(const std::vector<std::string>& patterns,
                                          std::size_t count, std::uint64_t seed)
{
    word_source w(seed);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The empty check comes first, so with no patterns neither pick(20) nor the index pick is
        // drawn.
        const bool hit = !patterns.empty() && w.pick(20) == 0;
        out.push_back(w.url(hit ? patterns[w.pick(patterns.size())] : w.domain()));
    }
    return out;
}

std::string make_long_text(std::size_t bytes, std::uint64_t seed,
                           const std::function<bool(const std::string&)>& matches)
{
    word_source w(seed);
    std::string text;
    text.reserve(bytes + 200);
    // Stops at the first line that reaches bytes, so the text can run one line over; the extra 200
    // reserved bytes leave room for that.
    while (text.size() < bytes) {
        const std::string line = w.url(w.domain());
        // A rejected line is not kept; the loop simply draws the next one.
        if (!matches(line))
            text += line + "\n";
    }
    return text;
}

}  // namespace pattern_bench
