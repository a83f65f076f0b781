/*
 * Splits UTF-16 text into word segments with ICU's Japanese word break iterator, which each
 * splitter creates on first use and keeps. Every pair of neighbouring boundaries [start, end) goes
 * to the sink, and a false from the sink stops the split.
 */
#include "nif/wordform/src/word_splitter.h"

#include <unicode/locid.h>

namespace wordform {

word_splitter::word_splitter() = default;

word_splitter::~word_splitter() { utext_close(&m_text); }

bool word_splitter::ready()
{
    // A failed creation leaves m_iterator null, so the next call tries again.
    if (!m_iterator) {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getJapan(), err));
        if (U_SUCCESS(err))
            m_iterator = std::move(made);
    }
    return m_iterator != nullptr;
}

bool word_splitter::split(const char16_t* units, size_t count, segments& out)
{
    // An empty text, or an iterator that cannot be made, counts as done with no segments; only the
    // sink can make split answer false.
    if (count == 0 || !ready())
        return true;
    UErrorCode err = U_ZERO_ERROR;
    // m_text is reopened over the caller's units without copying them, so they must stay unchanged
    // while the split runs.
    utext_openUChars(&m_text, units, static_cast<int64_t>(count), &err);
    if (U_FAILURE(err))
        return true;
    m_iterator->setText(&m_text, err);
    if (U_FAILURE(err))
        return true;
    int32_t start = m_iterator->first();
    for (int32_t end = m_iterator->next(); end != icu::BreakIterator::DONE;
         end = m_iterator->next()) {
        if (!out.segment(static_cast<size_t>(start), static_cast<size_t>(end)))
            return false;
        start = end;
    }
    return true;
}

void word_splitter::warm_up()
{
    // Builds one iterator and drops it along with this local splitter.
    word_splitter splitter;
    splitter.ready();
}

}  // namespace wordform
