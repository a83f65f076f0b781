/*
 * Builds the benchmark's large messages as CR LF text: top fields, a multipart/mixed header, then
 * parts marked by boundary lines, each message closed by its final boundary. Attachment bodies
 * come from seeded pseudo-random bytes, so every run produces the same messages. The helpers in
 * the unnamed namespace each make one piece, and the three public builders join them.
 */
#include "generated_messages.h"

#include <glib.h>

#include <random>

namespace mime_bench {
namespace {

std::string randomBytes(size_t size, unsigned seed)
{
    // A fixed seed gives the same bytes each run; each byte is the low 8 bits of one draw.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Base64 in lines of 76 characters, as mail agents write it.
std::string base64Lines(const std::string& bytes)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string flat(encoded);
    g_free(encoded);
    std::string out;
    // Each 76-character line gains 2 bytes of CR LF, i.e. size / 38 extra; the +2 covers a shorter
    // last line.
    out.reserve(flat.size() + flat.size() / 38 + 2);
    // The last line holds whatever is left and may be shorter than 76.
    for (size_t i = 0; i < flat.size(); i += 76)
        out += flat.substr(i, 76) + "\r\n";
    return out;
}

std::string multipartHeader(const std::string& boundary)
{
    return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
}

std::string textPart(const std::string& boundary, const std::string& text)
{
    return "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + text +
           "\r\n";
}

std::string base64Part(const std::string& boundary, const std::string& name,
                       const std::string& bytes)
{
    return "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(bytes);
}

const char kTopFields[] =
    "From: a@example.org\r\nTo: b@example.org\r\nSubject: benchmark\r\nMIME-Version: 1.0\r\n";

}  // namespace

std::string messageWithAttachments(size_t size)
{
    const std::string boundary = "=_attachments";
    std::string message =
        kTopFields + multipartHeader(boundary) + textPart(boundary, "See the attached files.");
    // Whole 1 MiB attachments are added until the size is reached, so the message ends up larger:
    // each encodes to 1,434,898 bytes with line breaks, so 10 MiB takes 8 attachments, each from
    // its own seed n.
    for (unsigned n = 1; message.size() < size; ++n)
        message +=
            base64Part(boundary, "file" + std::to_string(n) + ".bin", randomBytes(1 << 20, n));
    return message + "--" + boundary + "--\r\n";
}

std::string messageWithManyParts(int count)
{
    const std::string boundary = "=_many";
    std::string message = kTopFields + multipartHeader(boundary);
    for (int n = 0; n < count; ++n) {
        // Even n gives a text part, odd n a 150-byte attachment, which encodes to 200 characters
        // in lines of 76, 76 and 48.
        if (n % 2 == 0)
            message += textPart(boundary, "Part " + std::to_string(n) +
                                              ": a line of plain text for the part.");
        else
            message += base64Part(boundary, "p" + std::to_string(n) + ".bin",
                                  randomBytes(150, static_cast<unsigned>(n)));
    }
    return message + "--" + boundary + "--\r\n";
}

std::string deeplyNestedMessage(int levels)
{
    std::string opening = kTopFields;
    std::string closing;
    // Each level opens a multipart, adds its text part, then opens the boundary line of the part
    // that holds the next level.
    for (int level = 0; level < levels; ++level) {
        const std::string boundary = "=_level" + std::to_string(level);
        opening += multipartHeader(boundary) +
                   textPart(boundary, "Level " + std::to_string(level) + ".") + "--" + boundary +
                   "\r\n";
        // Closing lines are prepended, so inner levels close before outer ones.
        closing = "\r\n--" + boundary + "--\r\n" + closing;
    }
    // The innermost text part's header follows the last opening boundary; with 0 levels the
    // message is just the top fields and this text.
    return opening + "Content-Type: text/plain\r\n\r\nThe innermost text." + closing;
}

}  // namespace mime_bench
