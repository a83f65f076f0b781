// Short and cut-off documents: every text command on every input of 0 to 8 bytes drawn from
// small alphabets of the bytes that mean something to the converters, the converters on longer
// sweeps, and the commands on every prefix of real documents, each answer compared term for
// term with the answer of the careful readers of reference_readers.h. A tag, attribute,
// reference, keyword or declaration that the input ends inside is read as far as the input
// goes, never past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "charset/CharsetConverter.h"
#include "charset/CharsetTable.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/DeclaredCharset.h"
#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/RTFDecoder.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"
#include "drivers/plaintext/tests/reference_readers.h"
#include "mime/MimeUtils.h"
#include "mime/entity/MimeBody.h"
#include "mime/entity/MimeLetterInfo.h"

namespace {

namespace ref = plaintext_reference;
using plaintext_test::bytes;
using plaintext_test::commands;

// Compares each plaintext command, and also the HTML converter, the RTF decoder and the
// declared-charset search on their own, with expected answers built from the reference readers.
// The inputs are exhaustive sets of short strings and every prefix of real documents. everyInput
// and everyPrefix generate the inputs and hand each one to a Visit. Each Command pairs got, which
// calls the real command, with want, which computes what the command owes, and both render the
// same reply strings. sweep and sweepPrefixes pass every input to both sides, and a Mismatches
// object counts the differences, shows the first five, and fails once when it is destroyed.
typedef std::function<void(const std::string&)> Visit;

// Calls `visit` with every string of 0 to `longest` bytes over `alphabet`, each once.
void everyInput(const std::string& alphabet, size_t longest, const Visit& visit)
{
    // The empty input is visited once and first, then lengths 1 to longest in turn. An alphabet of
    // k bytes therefore gives 1 + k + ... + k^longest calls, for example 87381 for k = 4 and
    // longest = 8. The alphabet must not be empty, because alphabet[0] is read for every length.
    visit(std::string());
    for (size_t length = 1; length <= longest; ++length) {
        // digit holds each position's index into alphabet and works like an odometer, with the
        // last position turning fastest; input always mirrors those indices byte by byte.
        std::vector<size_t> digit(length, 0);
        std::string input(length, alphabet[0]);
        for (;;) {
            visit(input);
            size_t i = length;
            // Carry step: a position that passes the last letter goes back to alphabet[0] and the
            // position before it advances. With alphabet "ab" and length 2, "ab" rolls its last
            // position back to 'a' and advances the first, giving "ba".
            while (i > 0 && ++digit[i - 1] == alphabet.size()) {
                digit[i - 1] = 0;
                input[i - 1] = alphabet[0];
                --i;
            }
            // Every position has rolled over, so all strings of this length have been visited.
            if (i == 0)
                break;
            input[i - 1] = alphabet[digit[i - 1]];
        }
    }
}

// Every prefix of `document`, the empty one and the whole one included.
void everyPrefix(const std::string& document, const Visit& visit)
{
    // Makes document.size() + 1 calls, from the empty prefix to the whole document, and each
    // prefix is a new copy.
    for (size_t length = 0; length <= document.size(); ++length)
        visit(document.substr(0, length));
}

std::string fixture(const std::string& name)
{
    // PLAINTEXT_FIXTURES names the fixture directory. A file that cannot be opened reads as an
    // empty string, which the prefix test checks for before it sweeps.
    std::ifstream file(std::string(PLAINTEXT_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string shown(const std::string& bytes)
{
    std::ostringstream out;
    // Printable ASCII other than backslash is shown as it is. Every other byte is shown as \x and
    // unpadded lowercase hex, so NUL shows as \x0 and 0xFF as \xff.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out << c;
        else
            out << "\\x" << std::hex << int(c) << std::dec;
    }
    return out.str();
}

// Counts the inputs whose answers differ and shows the first few.
class Mismatches {
public:
    explicit Mismatches(std::string what) : m_what(std::move(what)) {}
    // The single EXPECT runs when the object leaves scope after the whole sweep, so each sweep
    // reports its total of differing inputs once.
    ~Mismatches()
    {
        EXPECT_EQ(0u, m_count) << m_what << ": " << m_count << " of " << m_seen
                               << " inputs answered otherwise";
    }

    // The answers are compared byte for byte. Only the first five differences raise their own
    // failure with the input and both answers; m_count keeps counting beyond that.
    void check(const std::string& input, const std::string& want, const std::string& got)
    {
        ++m_seen;
        if (want == got)
            return;
        if (++m_count <= 5)
            ADD_FAILURE() << m_what << " of \"" << shown(input) << "\"\n  want: " << shown(want)
                          << "\n  got:  " << shown(got);
    }

private:
    std::string m_what;
    // m_seen counts every checked input, so the final message can give the mismatches as a share
    // of all inputs.
    size_t m_seen = 0;
    size_t m_count = 0;
};

// ---- Answers as the request task sends them ----

std::string ok(const std::string& text) { return "{ok, \"" + text + "\"}"; }
// Error replies carry an atom and a quoted message, as in {error, converting_error, "..."}.
std::string error(const std::string& atom, const std::string& text)
{
    return "{error, " + atom + ", \"" + text + "\"}";
}
// This text is compared byte for byte with what the commands send, so its spelling must stay
// exactly as it is.
const std::string kConversionError = "Encoding convertion error";

// Without a value, the reply is the status alone, as in {ok, notfound}; with a value it is the
// status and the text, as in {ok, {ok, "x"}}.
std::string response(const IPCResponse<std::string>& r)
{
    if (!r.m_value.IsPresent())
        return "{ok, " + r.m_status.as_str() + "}";
    const std::string& value = r.m_value;
    return "{ok, {" + r.m_status.as_str() + ", \"" + value + "\"}}";
}

// The reply a call makes: its value, or the error the request task makes of what it throws.
std::string answer(const std::function<std::string()>& call)
{
    // A PortException keeps its own atom and message, and any other std::exception becomes
    // stlerror with what(). Anything thrown that is not a std::exception is not caught here.
    try {
        return call();
    } catch (const PortException& e) {
        return error(e.atom(), e.msg());
    } catch (const std::exception& e) {
        return error("stlerror", e.what());
    }
}

// ---- The answers the commands owe ----

// The error answer a command owes instead of a text.
struct Owed {
    // Thrown from inside the expected-text functions so that an error reply reaches owed or
    // expectedMessage without being wrapped in ok.
    std::string answer;
};

std::string knownName(const std::string& name)
{
    // An empty or unsupported name gives an empty string, so callers can fall through to their
    // next candidate.
    return !name.empty() && charset::isSupportedCharset(name) ? name : std::string();
}

// Expected text of html_to_text. The charset is taken from the argument, else from a declaration
// in the data, else from detection. The first of that name, the default and a detection that the
// converter knows decodes the data. The reference HTML reader then makes the text, NUL units are
// dropped, and the result is encoded as UTF-8.
std::string htmlText(const std::string& data, const std::string& charsetArgument,
                     const std::string& defaultCharset)
{
    if (data.empty())
        return std::string();
    std::string cs = charsetArgument;
    bool detected = false;
    // A declaration is consulted only when no argument is given. detected records that cs already
    // holds a detection, so detection is not run twice.
    if (cs.empty() && !ref::declaredCharset(data, cs)) {
        cs = charset::detect(data);
        detected = true;
    }
    std::string name = knownName(cs);
    if (name.empty())
        name = knownName(defaultCharset);
    // The last resort is a detection. If that name is unknown too, name stays empty and is passed
    // on as it is.
    if (name.empty())
        name = knownName(detected ? cs : charset::detect(data));
    std::u16string text;
    for (char16_t unit : ref::html(charset::toWString(data, name)))
        if (unit != 0)
            text += unit;
    std::string out;
    // Empty text never reaches the conversion. A failed conversion of non-empty text is owed as an
    // error reply, not as an empty ok.
    if (!text.empty() && !charset::toString(text, out, "UTF-8"))
        throw Owed{error("error", kConversionError)};
    return out;
}

std::string rtfText(const std::string& data)
{
    if (data.empty())
        return std::string();
    // The reference reader's code is ignored here. Any non-empty input whose reference text is
    // empty is owed converting_error instead of an empty text.
    const std::string text = ref::rtf(data).text;
    if (text.empty())
        throw Owed{error("converting_error", kConversionError)};
    return text;
}

// Wraps the text in {ok, "..."}, or returns an owed error reply unchanged.
std::string owed(const std::function<std::string()>& text)
{
    try {
        return ok(text());
    } catch (const Owed& owed) {
        return owed.answer;
    }
}

// Compares the converter behind the name rather than its spelling, so every spelling that resolves
// to that converter counts.
bool namesUtf8(const std::string& name)
{
    return charset::converterName(charset::_findCharsetInfo(name)) == "utf8";
}

std::string expectedToUtf8(const std::string& data, const std::string& charsetArgument,
                           const std::string& defaultCharset)
{
    if (data.empty())
        return ok("");
    std::string cs = mime::asciiToLower(charsetArgument);
    // An argument beginning with utf-8 or utf8, in any letter case, returns the data untouched and
    // unchecked. A shorter argument such as "utf" does not match.
    if (cs.compare(0, 5, "utf-8") == 0 || cs.compare(0, 4, "utf8") == 0)
        return ok(data);
    // A declaration is searched for only when there is no argument; if none is found, cs stays
    // empty.
    if (cs.empty())
        ref::declaredCharset(data, cs);
    bool declared = false;
    if (!cs.empty()) {
        static const std::vector<std::string> trusted = {"UTF-8",    "UTF8",         "UTF16BE",
                                                         "UTF-16BE", "WINDOWS-1251", "CP1251"};
        // declared is true only when cs came from the data. A declared name missing from this
        // list, compared exactly as spelled, is replaced by the default.
        declared = charsetArgument.empty();
        if (declared && std::find(trusted.begin(), trusted.end(), cs) == trusted.end()) {
            cs = defaultCharset;
            declared = false;
        }
    } else {
        // With no argument and no declaration, the detector chooses the charset.
        cs = charset::detect(data);
    }
    // An empty detection, or a declared name replaced by an empty default, falls back to the
    // default; if that is empty too, the reply is not_recognized.
    if (cs.empty())
        cs = defaultCharset;
    if (cs.empty())
        return error("not_recognized", "Encoding was not recognized");
    // A declared UTF-8, whatever its spelling, is decoded and cleaned.
    std::string out;
    // The default is tried only when the chosen charset fails to convert. If both fail, the reply
    // is converting_error.
    if (charset::fromStringToString(data, declared && namesUtf8(cs) ? "UTF-8" : cs, out, "UTF8") ||
        charset::fromStringToString(data, defaultCharset, out, "UTF8"))
        return ok(out);
    return error("converting_error", kConversionError);
}

std::string expectedConversion(const std::string& data, const std::string& from,
                               const std::string& to)
{
    // An empty from means detect and an empty to means UTF8. A detection that yields nothing gives
    // not_recognized before any conversion is tried.
    const std::string source = from.empty() ? charset::detect(data) : from;
    if (source.empty())
        return error("not_recognized", "Encoding was not recognized");
    std::string out;
    if (!charset::fromStringToString(data, source, out, to.empty() ? "UTF8" : to))
        return error("converting_error", kConversionError);
    return ok(out);
}

// One attachment's text: the HTML and RTF converters, other text as it is, nothing else (no
// processor is registered).
std::string attachmentText(const unsigned char* data, size_t size, const std::string& type,
                           const std::string& cs)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    // These five types go to the HTML path with utf-8 as the default. text/plain is among them, so
    // plain-text attachments are read as HTML too.
    static const std::vector<std::string> asHtml = {"text/plain", "text/html", "text/xml",
                                                    "application/json", "application/xhtml+xml"};
    if (size == 0)
        return std::string();
    if (std::find(asHtml.begin(), asHtml.end(), type) != asHtml.end())
        return htmlText(content, cs, "utf-8");
    if (type == "text/rtf")
        return rtfText(content);
    // Any other type containing text/, such as text/csv, keeps its raw bytes; every remaining type
    // gives nothing.
    return type.find("text/") != std::string::npos ? content : std::string();
}

// The attachments' texts below `body` in document order, read by recursion; levels past the
// nesting limit add nothing.
std::string attachmentsText(CMimeBody* body, int level)
{
    std::string result;
    // Pieces are joined with CRLF and empty pieces are skipped, so parts without text add no blank
    // lines.
    auto add = [&result](const std::string& piece) {
        if (!piece.empty())
            result += (result.empty() ? "" : "\r\n") + piece;
    };
    // A level above maxNesting adds nothing; the message itself is level 0.
    if (level > CMimeBody::maxNesting())
        return result;
    if (body->isMultiPart()) {
        for (CMimeBody* part : body->getParts())
            add(attachmentsText(part, level + 1));
        return result;
    }
    if (!body->isText() && !body->isAttachment())
        return result;
    const int media = body->getMediaType();
    // Any media type numbered at or below MEDIA_VIDEO adds nothing.
    if (media <= CMimeHeader::MEDIA_VIDEO)
        return result;
    // A message part is loaded as a message of its own and walked one level deeper. This happens
    // only when that level is within the limit and load returns a positive result.
    if (media == CMimeHeader::MEDIA_MESSAGE) {
        CMimeMessage message;
        if (level + 1 <= CMimeBody::maxNesting() &&
            message.load(reinterpret_cast<const char*>(body->getContent()),
                         static_cast<int>(body->getContentLength())) > 0)
            add(attachmentsText(&message, level + 1));
        return result;
    }
    // A part without a Content-Type field is treated as application/binary and so gives no text.
    std::string type = "application/binary";
    if (CMimeField* field = body->getField("Content-Type"))
        field->getValue(type);
    // The type is lowercased here so that attachmentText compares it with its lowercase lists.
    add(attachmentText(body->getContent(), body->getContentLength(), mime::asciiToLower(type),
                       body->getCharset()));
    return result;
}

// object_to_text of a message with its attachments.
std::string expectedMessage(const std::string& data)
{
    // Empty data, or data that does not load, is owed {ok, notfound}. If findText finds no text
    // parts the answer is {ok, ok}. Otherwise it is the texts joined by CRLF, then CRLF and the
    // attachments' text.
    if (data.empty())
        return "{ok, notfound}";
    try {
        CMimeMessage message;
        // Data longer than INT_MAX is reported as notfound before the narrowing to int for load.
        if (data.size() > INT_MAX || message.load(data.data(), static_cast<int>(data.size())) <= 0)
            return "{ok, notfound}";
        std::list<MailBodyPartInfo> texts;
        findText(&message, texts);
        std::string value;
        for (const MailBodyPartInfo& text : texts)
            value += (value.empty() ? "" : "\r\n") + text.body;
        // The CRLF is added even when the attachments give no text, so the value then ends with
        // it.
        value += "\r\n" + attachmentsText(&message, 0);
        // Empty texts give {ok, ok} even when attachments have text.
        return texts.empty() ? "{ok, ok}" : "{ok, {ok, \"" + value + "\"}}";
    } catch (const Owed& owed) {
        return owed.answer;
    }
}

// An object's answer from the text command's: {ok, Text} becomes {ok, {ok, Text}}.
std::string asObject(const std::string& commandAnswer)
{
    // Error replies pass through unchanged. For example, {ok, "x"} becomes {ok, {ok, "x"}}: the
    // text after "{ok," is kept and one brace is added at the end.
    if (commandAnswer.compare(0, 4, "{ok,") != 0)
        return commandAnswer;
    return "{ok, {ok," + commandAnswer.substr(4) + "}";
}

// ---- The commands, each with what it owes ----

typedef std::function<std::string(const std::string&)> Reply;

// what labels the failures; got runs the real command and want computes what it owes, both as
// reply strings.
struct Command {
    std::string what;
    Reply got;
    Reply want;
};

Command htmlToText(const std::string& cs, const std::string& fallback)
{
    return {"html_to_text(\"" + cs + "\", \"" + fallback + "\")",
            [cs, fallback](const std::string& in) {
                // The real call goes through answer, so a thrown exception becomes an error reply
                // comparable with what owed returns.
                return answer([&] { return ok(commands()->htmlToText(in, cs, fallback)); });
            },
            [cs, fallback](const std::string& in) {
                return owed([&] { return htmlText(in, cs, fallback); });
            }};
}

Command rtfToText()
{
    return {"rtf_to_text",
            [](const std::string& in) {
                // The real command always gets an empty second argument and cp1251 as its third.
                // The expected side ignores both, so the sweeps expect them to change nothing.
                return answer([&] { return ok(commands()->rtfToText(in, "", "cp1251")); });
            },
            [](const std::string& in) { return owed([&] { return rtfText(in); }); }};
}

Command toUtf8(const std::string& cs, const std::string& fallback)
{
    return {"to_utf8(\"" + cs + "\", \"" + fallback + "\")",
            [cs, fallback](const std::string& in) {
                return answer([&] { return ok(commands()->toUtf8(in, cs, fallback)); });
            },
            [cs, fallback](const std::string& in) { return expectedToUtf8(in, cs, fallback); }};
}

Command convertEncoding(const std::string& from, const std::string& to)
{
    return {"convert_encoding(\"" + from + "\", \"" + to + "\")",
            [from, to](const std::string& in) {
                return answer([&] { return ok(commands()->convert_encoding(in, from, to)); });
            },
            [from, to](const std::string& in) { return expectedConversion(in, from, to); }};
}

Command canConvertToText()
{
    return {"can_convert_to_text",
            [](const std::string& in) {
                return answer([&] {
                    return std::string(commands()->canConvertToText(in) ? "true" : "false");
                });
            },
            // Nothing this short is "message/rfc822".
            [](const std::string&) { return std::string("false"); }};
}

Command objectToText(const std::string& type, const Reply& want)
{
    return {"object_to_text(" + type + ")",
            [type](const std::string& in) {
                return answer([&] {
                    // The object's bytes and type are passed with two empty strings, and the
                    // IPCResponse is rendered by response.
                    return response(commands()->objectToText(true, bytes(in), type, "", ""));
                });
            },
            [want](const std::string& in) {
                // Empty input is owed {ok, notfound} for every type, before the type's own
                // expectation is consulted.
                return in.empty() ? std::string("{ok, notfound}") : want(in);
            }};
}

Command objectAsHtml()
{
    // HTML objects are expected to be read with no charset argument and no default.
    return objectToText("text/html", [](const std::string& in) {
        return asObject(owed([&] { return htmlText(in, "", ""); }));
    });
}

Command objectAsRtf()
{
    return objectToText("text/rtf", [](const std::string& in) {
        return asObject(owed([&] { return rtfText(in); }));
    });
}

Command objectAsText()
{
    // text/csv goes to neither converter, so the object's text is expected to be the input
    // unchanged.
    return objectToText("text/csv",
                        [](const std::string& in) { return "{ok, {ok, \"" + in + "\"}}"; });
}

Command objectAsMessage() { return objectToText("message/rfc822", expectedMessage); }

// Each alphabet is swept on its own, so inputs that two alphabets share, such as the empty one,
// are checked once per alphabet; all of them count toward one total.
void sweep(const Command& command, const std::vector<std::string>& alphabets, size_t longest)
{
    Mismatches mismatches(command.what);
    for (const std::string& alphabet : alphabets)
        everyInput(alphabet, longest, [&](const std::string& in) {
            mismatches.check(in, command.want(in), command.got(in));
        });
}

void sweepPrefixes(const Command& command, const std::string& document, const std::string& name)
{
    Mismatches mismatches(command.what + " of the prefixes of " + name);
    everyPrefix(document, [&](const std::string& in) {
        mismatches.check(in, command.want(in), command.got(in));
    });
}

// A few bytes that open, close or end something in a command's converter, and NUL and bytes
// above ASCII, which reach the detector and the conversions.
const std::string kTags = "<a&#";
const std::string kReferences = "&#;1";
const std::string kGroups = "{\\'a";
// Built with an explicit length of 3 so that the leading NUL is kept; a plain literal would end at
// it.
const std::string kHighBytes("\0\xFF\xC3", 3);

TEST(ShortInputs, EveryTextCommandOnEveryInputOfUpToEightBytes)
{
    // Eight bytes over a four-byte alphabet make 87381 inputs per alphabet and command, and a
    // three-byte alphabet makes 9841.
    sweep(htmlToText("", ""), {kTags, kReferences, kHighBytes}, 8);
    sweep(htmlToText("utf-8", ""), {"<q> ", "</td"}, 8);
    // The third alphabet has a NUL after the backslash and is built with an explicit length so
    // that the NUL stays.
    sweep(rtfToText(), {kGroups, "\\a-", std::string("{\\\0", 3)}, 8);
    sweep(toUtf8("", ""), {kHighBytes, "<\xFF\xC3"}, 8);
    sweep(toUtf8("", "cp1251"), {"\xFF\xC3 "}, 8);
    sweep(toUtf8("cp1251", ""), {kHighBytes}, 8);
    sweep(convertEncoding("", ""), {kHighBytes}, 8);
    sweep(convertEncoding("cp1251", "KOI8-R"), {kHighBytes}, 8);
    sweep(canConvertToText(), {kTags, kHighBytes}, 8);
    sweep(objectAsHtml(), {"<a&"}, 8);
    sweep(objectAsRtf(), {"{\\a"}, 8);
    sweep(objectAsText(), {kHighBytes}, 8);
    sweep(objectAsMessage(), {"\r\n:a", kHighBytes}, 8);
}

// Every declared name up to five bytes drawn from the letters of "UTF-8" and a quote, after
// each way a declaration may begin, followed by a blank and bytes that are not UTF-8.
TEST(ShortInputs, DeclaredCharsetsOfUpToFiveBytes)
{
    // Each head is followed by every value of up to five bytes from U, T, F, 8, - and a quote
    // (9331 values), then a blank, byte FF, ok and byte C3. Together these bytes are not valid
    // UTF-8, so whether a declared UTF-8 is followed shows in the answer.
    for (const Command& command : {toUtf8("", ""), toUtf8("", "cp1251"), htmlToText("", "")}) {
        Mismatches mismatches(command.what + " of declarations");
        for (const std::string head : {"charset=", "<meta charset=\"", "charset"})
            everyInput("UTF8-\"", 5, [&](const std::string& value) {
                const std::string in = head + value + " \xFF ok \xC3";
                mismatches.check(in, command.want(in), command.got(in));
            });
    }
}

// ---- The converters on their own, over wider alphabets ----

// Latin-1 text widened and narrowed unit by unit (the sweeps' texts stay within it).
std::u16string widened(const std::string& latin1)
{
    // Each byte becomes the UTF-16 unit of the same value, which is its Latin-1 character.
    std::u16string wide;
    for (unsigned char c : latin1)
        wide += char16_t(c);
    return wide;
}

std::string narrowed(const std::u16string& wide)
{
    std::string latin1;
    for (char16_t unit : wide)
        latin1 += unit < 256 ? char(unit) : '?';
    return latin1;
}

TEST(ShortInputs, HtmlConverterOnEveryInputOfUpToSixCharacters)
{
    // A fresh CHTMLToText per input keeps any state from carrying over, and both sides get the
    // same widened input.
    Mismatches mismatches("ProcessV2");
    for (const std::string alphabet : {"<>&#;a1 ", "</tdbrq>"})
        everyInput(alphabet, 6, [&](const std::string& in) {
            const std::u16string wide = widened(in);
            mismatches.check(in, narrowed(ref::html(wide)),
                             narrowed(CHTMLToText().ProcessV2(wide)));
        });
}

std::string decoded(const std::string& rtf)
{
    CRTFDecoder decoder;
    const int code = decoder.decode(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size());
    // The code and text are joined as code:text so that one comparison checks both.
    return std::to_string(code) + ":" + decoder.getUtf8Result();
}

std::string readByReference(const std::string& rtf)
{
    const ref::RtfAnswer answer = ref::rtf(rtf);
    return std::to_string(answer.code) + ":" + answer.text;
}

TEST(ShortInputs, RtfDecoderOnEveryInputOfUpToSixBytes)
{
    Mismatches mismatches("CRTFDecoder");
    everyInput("{}\\'a1- ", 6, [&](const std::string& in) {
        mismatches.check(in, readByReference(in), decoded(in));
    });
    // After a head, so that the text comes out in RTF's default code page.
    everyInput("{}\\'a9b ", 5, [&](const std::string& tail) {
        // The {\rtf1 head and a space take seven bytes, so with five free bytes each input is at
        // most twelve bytes.
        const std::string in = "{\\rtf1 " + tail;
        mismatches.check(in, readByReference(in), decoded(in));
    });
}

TEST(ShortInputs, DeclaredCharsetSearchOnEveryTailOfUpToSixBytes)
{
    Mismatches mismatches("findDeclaredCharset");
    // Both searches are rendered as none or found:<name>, so the outcome and the name are compared
    // together.
    auto check = [&](const std::string& in) {
        std::string want = "none", got = "none";
        if (ref::declaredCharset(in, want))
            want = "found:" + want;
        if (plaintext::findDeclaredCharset(in, got))
            got = "found:" + got;
        mismatches.check(in, want, got);
    };
    everyInput("=\"' >;a", 6, [&](const std::string& tail) { check("charset" + tail); });
    // This alphabet has no a or e, so the word charset never appears and only near-misses are
    // compared.
    everyInput("chrst=", 7, check);
    // Where the search may begin: the last 300 of a document longer than 307 bytes.
    for (size_t pad = 290; pad <= 310; ++pad)
        everyInput("=\"a", 3, [&](const std::string& tail) {
            check(std::string(pad, ' ') + "charset" + tail);
            // The second call puts 400 blanks after the declaration, so it lies before the last
            // 300 bytes.
            check(std::string(pad, ' ') + "charset" + tail + std::string(400, ' '));
        });
}

// ---- Every prefix of real documents ----

// Every construct of the HTML converter, each cut at every byte by the prefixes.
const std::string kHtmlConstructs =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
    "<style>p {}</STYLE><script src=\"http://s.org/a.js\">var a;</script></head>"
    "<body background='https://b.org/i'><p>a &amp; b&nbsp;c&eacute;&euro;&#65;&#0233;&#x41;"
    "&#12345;&#5 x&foo;<br/>< b<\td</select></table><li><div><option><tr>"
    "<td>a</td><td>b</td>\n<td>c</td><a href = \"http://x.org/p?q=1\">go</a>"
    "<a title=x href='ftp://f.org/a'>f</a><img src=http://i.org/i.png>"
    "<a href=\"mailto:a@b\">m</a><q cite=http://q.org/>q</q><iframe src=http://i.org/>in"
    "</IFRAME><noscript>n</noscript><object>o</object><noembed>e</noembed>"
    "<applet code=x>ap</applet><form action=\"http://f.org/\"><area href=http://a.org/>"
    "<a href=http://end.org/end";

// Every construct of the RTF decoder, likewise.
const std::string kRtfConstructs =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"
    "{\\colortbl;\\red0\\green0\\blue0;}{\\*\\generator W;}{\\info{\\title T}}"
    "{\\*\\unknowndest hidden}\\pard a\\par b\\tab c\\ldblquote d\\rdblquote \\{\\}\\\\"
    "\\'e9\\'E9t\\'4a{\\b bold}\\u233 e\\uc1\\line x\\li-5 y\\fi-\\bin3 abc"
    "\\kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk12345678901234567890123456789012345 z"
    "{\\pict 0a0b}\\lang1049 \\*\\zz w{\\fcharset128 q}}";

TEST(ShortInputs, EveryPrefixOfRealDocuments)
{
    const std::string page = fixture("page_cp1251.html");
    const std::string letter = fixture("letter_cp1251.rtf");
    const std::string text = fixture("undeclared_cp1251.txt");
    const std::string mail = fixture("mail_json.eml");
    // An empty fixture means the file was not read, and sweeping it would check only the empty
    // prefix.
    ASSERT_FALSE(page.empty() || letter.empty() || text.empty() || mail.empty())
        << "fixtures in " << PLAINTEXT_FIXTURES;
    // Each page goes through html_to_text with no default and with cp1251, and as an HTML object.
    for (const std::string& html : {page, kHtmlConstructs}) {
        sweepPrefixes(htmlToText("", ""), html, "an HTML page");
        sweepPrefixes(htmlToText("", "cp1251"), html, "an HTML page");
        sweepPrefixes(objectAsHtml(), html, "an HTML page");
    }
    for (const std::string& rtf : {letter, kRtfConstructs}) {
        sweepPrefixes(rtfToText(), rtf, "an RTF letter");
        sweepPrefixes(objectAsRtf(), rtf, "an RTF letter");
    }
    for (const std::string& plain : {text, page}) {
        sweepPrefixes(toUtf8("", ""), plain, "text");
        sweepPrefixes(toUtf8("", "cp1251"), plain, "text");
        sweepPrefixes(convertEncoding("", ""), plain, "text");
    }
    sweepPrefixes(objectAsMessage(), mail, "a mail");
    // The parts reach the HTML, RTF and message branches of attachmentsText, and the message part
    // holds a JSON part of its own.
    sweepPrefixes(objectAsMessage(),
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                  "Content-Type: text/html; name=\"p.html\"\r\n\r\n<p>x &amp; y\r\n--b\r\n"
                  "Content-Type: text/rtf; name=\"r.rtf\"\r\n\r\n{\\rtf1 r\\'e9}\r\n--b\r\n"
                  "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n"
                  "Content-Type: application/json; name=\"a.json\"\r\n\r\n{\"a\": 1}\r\n--b--\r\n",
                  "a mail with attachments");
}

// The faults these sweeps found, kept as named cases.
TEST(ShortInputs, CutOffTagsAreReadToTheEndOfTheInput)
{
    // Each input ends inside a tag or attribute: the text before the tag is kept and nothing of
    // the tag is output.
    EXPECT_EQ(ok(""), answer([] { return ok(commands()->htmlToText("<a", "utf-8", "")); }));
    EXPECT_EQ(ok("x"), answer([] { return ok(commands()->htmlToText("x<img", "utf-8", "")); }));
    EXPECT_EQ(ok(""), answer([] { return ok(commands()->htmlToText("<q", "", "")); }));
    EXPECT_EQ(ok(""), answer([] { return ok(commands()->htmlToText("<a hre", "utf-8", "")); }));
}

}  // namespace
