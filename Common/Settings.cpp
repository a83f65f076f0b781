/*
 * Reads a SettingsTable's rows from words or from pairs. read() and readPairs() first gather what
 * the input gave each row into a Given slot indexed like m_rows, and then applyAll() calls every
 * row's target once, with that value or the default. Count values must pass readDecimal() and
 * accept(); text values are taken as written. Words that name no row are offered to the claims and
 * are otherwise answered back. The free functions at the end cut an open string or argv into the
 * words read() expects.
 */
#include "Common/Settings.h"

namespace Utils {

namespace {

// A plain decimal number (no sign, no blanks, no suffix), of any length: one past 64 bits
// reads as the largest count, which every row then lowers to its maximum.
bool readDecimal(const std::string& text, uint64_t& value)
{
    // Refuses the empty text and any text with a non-digit, such as "-1", "1e3" or " 7".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = 0;
    for (char digit : text) {
        const uint64_t d = static_cast<uint64_t>(digit - '0');
        // The test comes before the multiply, so value * 10 + d never wraps. At the last digit of
        // 18446744073709551616, value is 1844674407370955161, which is above (UINT64_MAX - 6) / 10
        // = 1844674407370955160, so the result saturates. UINT64_MAX itself still reads exactly.
        if (value > (UINT64_MAX - d) / 10) {
            value = UINT64_MAX;
            return true;
        }
        value = value * 10 + d;
    }
    return true;
}

}  // namespace

SettingsTable& SettingsTable::count(const char* name, uint64_t minimum, uint64_t maximum,
                                    uint64_t defaultValue, std::function<void(uint64_t)> target,
                                    BelowMinimum below)
{
    m_rows.push_back(
        Row{name, true, minimum, maximum, defaultValue, below, std::move(target), {}, {}});
    return *this;
}

SettingsTable& SettingsTable::text(const char* name, std::string defaultValue,
                                   std::function<void(const std::string&)> target)
{
    m_rows.push_back(
        Row{name, false, 0, 0, 0, Refuse, {}, std::move(defaultValue), std::move(target)});
    return *this;
}

SettingsTable& SettingsTable::claim(std::function<bool(const std::string&)> taker)
{
    m_claims.push_back(std::move(taker));
    return *this;
}

const SettingsTable::Row* SettingsTable::find(const std::string& name) const
{
    for (const Row& row : m_rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

bool SettingsTable::accept(const Row& row, uint64_t value, uint64_t& result)
{
    // With minimum 1 and maximum 100: 0 is refused (Refuse) or raised to 1 (Raise), 500 is lowered
    // to 100, and 42 is kept. On refusal result is left untouched, so an earlier accepted value in
    // the same slot survives.
    if (value < row.minimum && row.below == Refuse)
        return false;
    result = value < row.minimum ? row.minimum : value > row.maximum ? row.maximum : value;
    return true;
}

std::vector<SettingsTable::Untaken> SettingsTable::read(const std::vector<std::string>& words) const
{
    std::vector<Untaken> untaken;
    std::vector<Given> given(m_rows.size());
    for (const std::string& word : words) {
        size_t eq = word.find('=');
        // A word without '=' can only be claimed or answered back. The name is everything before
        // the first '=', so "a=b=c" gives row a the value "b=c".
        const Row* row = eq == std::string::npos ? nullptr : find(word.substr(0, eq));
        if (row) {
            // The slot index is the row's position in m_rows, matching applyAll's loop. A refused
            // word keeps any earlier accepted word for the same row.
            if (!take(*row, word.substr(eq + 1), given[row - m_rows.data()]))
                untaken.push_back(Untaken{word, true});
        } else if (!claimed(word) && !word.empty()) {
            untaken.push_back(Untaken{word, false});
        }
    }
    applyAll(given);
    return untaken;
}

void SettingsTable::readPairs(const std::vector<std::pair<std::string, uint64_t>>& pairs) const
{
    std::vector<Given> given(m_rows.size());
    for (const auto& pair : pairs) {
        const Row* row = find(pair.first);
        if (!row || !row->isCount)
            continue;
        Given& slot = given[row - m_rows.data()];
        // accept() must come first in the ||. Written the other way round, a second pair for a row
        // already set would be skipped, and the first pair would win instead of the last.
        slot.set = accept(*row, pair.second, slot.count) || slot.set;
    }
    applyAll(given);
}

bool SettingsTable::take(const Row& row, const std::string& value, Given& slot) const
{
    uint64_t raw = 0;
    if (row.isCount && !(readDecimal(value, raw) && accept(row, raw, slot.count)))
        return false;
    // A count row's text is stored as well, but applyAll reads only its count.
    slot.text = value;
    slot.set = true;
    return true;
}

bool SettingsTable::claimed(const std::string& word) const
{
    for (const auto& taker : m_claims)
        if (taker(word))
            return true;
    return false;
}

void SettingsTable::applyAll(const std::vector<Given>& given) const
{
    // Every row's target runs once, in the order the rows were added, even when no input named it.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (row.isCount)
            row.countTarget(given[i].set ? given[i].count : row.defaultCount);
        else
            row.textTarget(given[i].set ? given[i].text : row.defaultText);
    }
}

std::vector<std::string> openStringWords(const std::string& options)
{
    std::vector<std::string> words;
    size_t begin = 0;
    for (;;) {
        // "a  b" gives "a", "", "b"; the empty string gives one empty word.
        size_t blank = options.find(' ', begin);
        words.push_back(
            options.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin));
        if (blank == std::string::npos)
            return words;
        begin = blank + 1;
    }
}

std::vector<std::string> driverOptionWords(const char* command)
{
    // openStringWords always returns at least one word, so erasing the first (the driver's name)
    // is valid even for a null command, which then yields no words.
    std::vector<std::string> words = openStringWords(command ? command : "");
    words.erase(words.begin());
    return words;
}

std::vector<std::string> argumentWords(int argc, char** argv)
{
    std::vector<std::string> words;
    // argv[0] is skipped, and so are null entries.
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            words.emplace_back(argv[i]);
    return words;
}

}  // namespace Utils
