/*
 * Strips anchors and trailing stars from one pattern, then walks the rest into the trie. Each star
 * closes a fragment: its end node gets an id, counted from 1 and shared by every fragment ending
 * there, which joins the prerequisites; the last fragment's node gets the record. Example:
 * "^ab*cd" gives node ab fragment 1 and node cd a start-anchored record needing [1].
 */
#include "pattern/pattern_builder.h"

namespace pattern {

void pattern_builder::add_string(std::string_view pattern, unsigned id)
{
    std::size_t begin = 0;
    std::size_t end = pattern.size();
    if (end == 0)
        return;
    if (pattern[0] == '^') {
        start_anchor_ = true;
        begin = 1;
        if (end == 1)
            return;
        // A star right after the caret cancels the start anchor.
        if (pattern[1] == '*')
            start_anchor_ = false;
    }
    if (pattern[end - 1] == '$') {
        end_anchor_ = true;
        --end;
        if (end <= begin)
            return;
    }
    // Trailing stars cancel an end anchor too: "ab*$" gets none.
    while (end > begin && pattern[end - 1] == '*') {
        --end;
        end_anchor_ = false;
    }
    // A pattern of only anchors and stars matches every text.
    if (end == begin) {
        match_all_ = true;
        return;
    }
    add_fragments(pattern.substr(begin, end - begin), id);
}

void pattern_builder::add_fragments(std::string_view content, unsigned id)
{
    node* current = nullptr;
    for (char ch : content) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (ch != '*') {
            syms_.add_sym(byte);
            current = nodes_.child_or_add(current ? current : nodes_.root(), byte);
            continue;
        }
        // A star with no bytes before it, leading or doubled, adds nothing.
        if (!current)
            continue;
        if (current->fragment_id == 0)
            current->fragment_id = ++fragments_;
        prerequisites_.push_back(current->fragment_id);
        current = nullptr;
    }
    current->records.push_back(
        pattern_record{id, start_anchor_, end_anchor_, std::move(prerequisites_)});
}

}  // namespace pattern
