// Japanese runs split into words by ICU's word break iterator for the Japanese locale. One
// iterator per scan, made when the first run is split and given each run's units in place.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstddef>
#include <memory>

namespace wordform {

class word_splitter {
public:
    // Receives each segment [start, end) of the units, in order; answers false to stop.
    class segments {
    public:
        virtual bool segment(size_t start, size_t end) = 0;

    protected:
        ~segments() = default;
    };

    word_splitter();
    ~word_splitter();
    word_splitter(const word_splitter&) = delete;
    word_splitter& operator=(const word_splitter&) = delete;

    // Hands every segment of units[0, count) to `out`; false when `out` stopped. When no word
    // iterator can be made the units give no segment.
    bool split(const char16_t* units, size_t count, segments& out);

    // Loads ICU's Japanese word-break data, so that the first scan does not.
    static void warm_up();

private:
    bool ready();

    std::unique_ptr<icu::BreakIterator> m_iterator;
    UText m_text = UTEXT_INITIALIZER;
};

}  // namespace wordform
