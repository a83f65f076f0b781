// The UTF-8 text one reply may carry (the "max_text_bytes=" word of a port's open string; it
// holds for the whole node process, the port opened last setting it), spent as the reply's text
// is built. The text that does not fit is cut at a character boundary, one warning is logged,
// and the request stops working there: nothing more is inflated, detected or converted.
//
// The messages a request loads share one decode budget: what max_inflated allows, and before
// each load at most what the text can still take, so a small mail of compressed parts cannot
// be inflated past the reply it may give.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mime {
class DecodeBudget;
}

namespace plaintext {

class TextBudget {
public:
    static constexpr uint64_t kDefaultMaxBytes = 16777216;
    // Process-wide; every request reads it when it starts.
    static void setMaxBytes(uint64_t bytes);
    static uint64_t maxBytes();

    // A request's budget of maxBytes().
    TextBudget();
    explicit TextBudget(uint64_t bytes);
    ~TextBudget();
    TextBudget(const TextBudget&) = delete;
    TextBudget& operator=(const TextBudget&) = delete;

    uint64_t left() const { return m_left; }
    // The text has been cut (or has no room left while work remains): nothing more is taken.
    bool stopped() const { return m_stopped; }

    // Appends as much of `piece` to `text` as the budget still takes; a piece that does not fit
    // whole is cut at a character boundary and stops the budget.
    void append(std::string& text, std::string_view piece);
    // The whole text of a reply, cut to the budget.
    std::string fit(std::string text);
    // Whether more work may be done for the reply: false once stopped, and when no byte is
    // left (the work that would follow is given up, as a cut).
    bool takesMore();

    // The decode budget of the request's message loads, lowered to what the text can still
    // take.
    std::shared_ptr<mime::DecodeBudget> inflation();

private:
    void stop();

    const uint64_t m_limit;
    uint64_t m_left;
    bool m_stopped = false;
    std::shared_ptr<mime::DecodeBudget> m_inflation;
};

// The length of the longest prefix of `text` of at most `limit` bytes that does not end inside
// a UTF-8 character (bytes that are no UTF-8 are taken one by one).
size_t utf8Prefix(std::string_view text, size_t limit);

}  // namespace plaintext
