// The display name of a mailbox: header text, its decoded UTF-8 form and the pieces that form
// is made of, each with the character set it came in.
#pragma once

#include <string>
#include <vector>

namespace rfc5322 {

class DisplayName {
public:
    struct Part {
        std::string text;     // plain text as found, or an encoded word's decoded text (UTF-8)
        std::string charset;  // empty for plain text; the upper-cased charset of a decoded word

        Part() = default;
        explicit Part(const std::string& t) : text(t) {}
        Part(const std::string& t, const std::string& c) : text(t), charset(c) {}
    };

    typedef std::vector<Part>::iterator iterator;
    typedef std::vector<Part>::const_iterator const_iterator;

    DisplayName() = default;
    // Header text, decoded at once.
    explicit DisplayName(const std::string& text);
    // Decoded text written in `charset`; `charset` also becomes the mail charset.
    DisplayName(const std::string& text, const std::string& charset);

    const std::string& get() const { return m_text; }
    void set(const std::string& text, const std::string& charset);

    const std::string& getRawString() const { return m_rawString; }
    // Trims the header text, stores and decodes it. Always true.
    bool setRawString(const std::string& text);
    void addRawPart(const std::string& text, bool decodeNow);
    void addPart(const std::string& text, const std::string& charset, bool encodeNow);

    const std::string& getMailCharset() const { return m_mailCharset; }
    void setMailCharset(const std::string& charset) { m_mailCharset = charset; }

    Part& operator[](size_t index) { return m_parts[index]; }
    const Part& operator[](size_t index) const { return m_parts[index]; }
    size_t size() const { return m_parts.size(); }
    void resize(size_t count) { m_parts.resize(count); }
    iterator begin() { return m_parts.begin(); }
    iterator end() { return m_parts.end(); }
    const_iterator begin() const { return m_parts.begin(); }
    const_iterator end() const { return m_parts.end(); }
    iterator erase(iterator it) { return m_parts.erase(it); }
    iterator erase(iterator first, iterator last) { return m_parts.erase(first, last); }

    void clear();

    // At least 8 bytes, beginning with "=?" and ending with "?=".
    static bool is_coded(const std::string& text);

    // One piece as header text: plain ASCII as a phrase (quoted when it needs quotes), anything
    // else as one Base64 encoded word in `charset`, the mail charset or UTF-8.
    std::string encode(const std::string& text, const std::string& charset) const;
    // Rebuilds the header text from the pieces. Always true.
    bool encode();

    // Rebuilds the pieces and the decoded text from header text; the header text stays.
    bool decode(const std::string& text);
    bool decode() { return decode(m_rawString); }

    // One RFC 2047 word: on success `charset` is its upper-cased charset and `text` its UTF-8
    // text; on failure `text` is the word itself.
    static bool decode(const std::string& word, std::string& charset, std::string& text);

private:
    std::string m_text;
    std::string m_rawString;
    std::vector<Part> m_parts;
    std::string m_mailCharset;
};

// Decoder actions: each appends one piece to the vector it was given.
struct add_text {
    explicit add_text(std::vector<DisplayName::Part>& parts) : m_parts(parts) {}
    void operator()(const char* first, const char* last) const;
    std::vector<DisplayName::Part>& m_parts;
};

struct add_encoded_word {
    explicit add_encoded_word(std::vector<DisplayName::Part>& parts) : m_parts(parts) {}
    void operator()(const char* first, const char* last) const;
    std::vector<DisplayName::Part>& m_parts;
};

}  // namespace rfc5322
