// The settings of a deliverable: limits and names given as "name=value" words of a driver's
// open string or a port program's arguments, or as {name, Integer} pairs of a NIF's load_info
// (Common/NifSettings.h).
//
// A deliverable lists its settings as rows of a table; reading applies every row once, with
// the value a word gave or else the default, so a port opened without a setting sets its
// default again. A count is a plain decimal number: above its maximum it is lowered to the
// maximum; below its minimum it is refused or raised, as the row says; any other text is
// refused and the default kept. Words that match no row may be taken by a claim (the logger's
// options); the rest are answered back, so the caller can log each one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Utils {

class SettingsTable {
public:
    enum BelowMinimum { Refuse, Raise };

    struct Untaken {
        std::string word;
        bool known;  // it names a row whose value was refused
    };

    SettingsTable& count(const char* name, uint64_t minimum, uint64_t maximum,
                         uint64_t defaultValue, std::function<void(uint64_t)> target,
                         BelowMinimum below = Refuse);
    SettingsTable& text(const char* name, std::string defaultValue,
                        std::function<void(const std::string&)> target);
    // Offered every word that no row names; answers whether it took the word.
    SettingsTable& claim(std::function<bool(const std::string&)> taker);

    // Applies every row and answers the words not taken, in order. The last word for a row wins.
    std::vector<Untaken> read(const std::vector<std::string>& words) const;
    // Applies the counts from name and value pairs (a NIF's load_info); every other row gets
    // its default. A pair that names no count, or whose value is refused, changes nothing.
    void readPairs(const std::vector<std::pair<std::string, uint64_t>>& pairs) const;

private:
    struct Row {
        std::string name;
        bool isCount;
        uint64_t minimum;
        uint64_t maximum;
        uint64_t defaultCount;
        BelowMinimum below;
        std::function<void(uint64_t)> countTarget;
        std::string defaultText;
        std::function<void(const std::string&)> textTarget;
    };

    // What the words gave a row.
    struct Given {
        bool set = false;
        uint64_t count = 0;
        std::string text;
    };

    const Row* find(const std::string& name) const;
    static bool accept(const Row& row, uint64_t value, uint64_t& result);
    bool take(const Row& row, const std::string& value, Given& slot) const;
    bool claimed(const std::string& word) const;
    void applyAll(const std::vector<Given>& given) const;

    std::vector<Row> m_rows;
    std::vector<std::function<bool(const std::string&)>> m_claims;
};

// A driver's open string split at single blanks (adjacent blanks give empty words).
std::vector<std::string> openStringWords(const std::string& options);
// The words of a port's open string after the driver's name (none for a null string).
std::vector<std::string> driverOptionWords(const char* command);
// A port program's arguments from index 1 on.
std::vector<std::string> argumentWords(int argc, char** argv);

}  // namespace Utils
