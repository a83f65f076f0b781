// GMime as the peer of our MIME loader: a message parsed from memory and its part tree with
// the decoded bytes of every leaf. Header-only, shared by the peer run and the benchmark.
#pragma once

#include <gmime/gmime.h>

#include <string>
#include <vector>

namespace mime_peer {

inline void initGMime()
{
    static const bool initialised = (g_mime_init(), true);
    (void)initialised;
}

// One entity as either side sees it: its media type in lower case, the decoded bytes of a
// leaf, the parts of a multipart and, for message/rfc822, the contained message as one child.
struct PartNode {
    std::string type;
    std::string payload;
    std::vector<PartNode> children;
};

inline std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Owns the GMime message built from a byte range.
class GMimeParsed {
public:
    GMimeParsed(const char* data, size_t size)
    {
        initGMime();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data, size);
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        g_object_unref(stream);
        m_message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
    }
    ~GMimeParsed()
    {
        if (m_message != nullptr)
            g_object_unref(m_message);
    }
    GMimeParsed(const GMimeParsed&) = delete;
    GMimeParsed& operator=(const GMimeParsed&) = delete;

    GMimeMessage* message() const { return m_message; }

private:
    GMimeMessage* m_message = nullptr;
};

// The decoded content of a leaf (transfer encoding undone, no charset conversion).
inline std::string gmimeDecodedContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr)
        return std::string();
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return text;
}

inline std::string gmimeType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type == nullptr)
        return "text/plain";
    char* text = g_mime_content_type_get_mime_type(type);
    std::string result = lowerAscii(text ? text : "");
    g_free(text);
    return result;
}

// Levels beyond `depthLeft` are cut, so a hostile message cannot exhaust the stack here either.
inline PartNode gmimeTree(GMimeObject* object, int depthLeft = 200)
{
    PartNode node;
    node.type = gmimeType(object);
    if (depthLeft <= 0)
        return node;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            node.children.push_back(
                gmimeTree(g_mime_multipart_get_part(multipart, i), depthLeft - 1));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner != nullptr && g_mime_message_get_mime_part(inner) != nullptr)
            node.children.push_back(gmimeTree(g_mime_message_get_mime_part(inner), depthLeft - 1));
    } else if (GMIME_IS_PART(object)) {
        node.payload = gmimeDecodedContent(GMIME_PART(object));
    }
    return node;
}

}  // namespace mime_peer
