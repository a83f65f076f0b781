/*
 * Converts MIME headers and body trees into IPC terms, and reads field tuples back into new
 * fields. A field's name travels as an atom only when its normalised spelling is in a fixed set,
 * else as text. A body tree is written depth-first with an explicit stack of frames; each frame
 * keeps its tuple and parts list open until all its children are written. The reply reserves the
 * tree's decoded bytes first, counted with the same nesting cut the writer uses, so it is
 * allocated once.
 */
#include "drivers/envelope/MimeTerms.h"

#include <set>
#include <vector>

#include <boost/tuple/tuple.hpp>

#include "drivers/envelope/EnvelopeErl.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"

namespace {

typedef std::vector<boost::tuple<std::string, std::string>> ParamList;
// Exactly one of the first two slots is set: the name as an atom or as text. The optional tail
// lets the written tuple stop after the value, the charset or the parameters.
typedef boost::tuple<Optional<atom_string>, Optional<std::string>, std::string,
                     Optional<std::string>, Optional<ParamList>>
    FieldTerm;
typedef boost::tuple<std::string, std::string, Optional<std::string>, Optional<ParamList>>
    FieldInput;

bool isNameSeparator(char c) { return c == '-' || c == '_' || c == ' '; }

FieldTerm fieldTerm(const CMimeField& field)
{
    FieldTerm term;
    std::string name = ucFirst(field.getName());
    if (isAtomHeaderName(name))
        term.get<0>() = atom_string(name);
    else
        term.get<1>() = name;
    field.getValue(term.get<2>());
    const std::string& charset = field.getCharset();
    std::map<std::string, std::string> params = field.getParams();
    if (!params.empty()) {
        ParamList list;
        for (const auto& param : params)
            list.push_back(boost::make_tuple(param.first, param.second));
        // With parameters present, the charset slot is filled even when empty, so the parameter
        // list always stays in the fourth position.
        term.get<3>() = charset;
        term.get<4>() = list;
    } else if (!charset.empty()) {
        term.get<3>() = charset;
    }
    return term;
}

// Content decoded at load is written straight from the body, without the copy that
// getBinaryData() would hand out first; a body that keeps a window onto a mapped file decodes it.
void addContent(CIPCParams& out, const CMimeBody& body)
{
    if (body.loadMode() != CMimeBody::LoadDecoded) {
        boost::shared_ptr<binary_buffer> content = body.getBinaryData();
        out.add(content ? *content : binary_buffer());
        return;
    }
    // contentLength is read only when there is content; a body without content adds an empty
    // binary.
    size_t size = body.content() ? static_cast<size_t>(body.contentLength()) : 0;
    out.addBinary(body.content(), size);
}

// Decoded bytes of the whole tree, so that the reply grows once instead of by doubling.
size_t contentBytes(const CMimeBody& root)
{
    size_t total = 0;
    // Depth starts at 1 and children are pushed only while depth is at most maxNesting, the same
    // test openBody makes. With a cap of 64, a body at depth 65 is counted but its parts are not,
    // just as they are not written.
    std::vector<std::pair<const CMimeBody*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const CMimeBody* body = pending.back().first;
        int depth = pending.back().second;
        pending.pop_back();
        total += body->content() ? static_cast<size_t>(body->contentLength()) : 0;
        if (depth <= CMimeBody::maxNesting())
            for (const CMimeBody* part : body->getParts())
                pending.emplace_back(part, depth + 1);
    }
    return total;
}

// A multipart body with no parts still gets the three-element form with an empty parts list.
bool hasParts(const CMimeBody& body) { return body.isMultiPart() || !body.getParts().empty(); }

// One body being written: its tuple and, when it has parts, the list still being filled.
struct BodyFrame {
    CIPCParams::Nested tuple;
    CIPCParams::Nested parts;
    CMimeBody::CBodyList::const_iterator next, end;
    bool withParts;
};

BodyFrame openBody(CIPCParams& out, CMimeBody& body, int depth)
{
    BodyFrame frame;
    // Order matters: the tuple opens, then header, content and the parts list are added inside it;
    // closeBody shuts them in reverse order.
    frame.tuple = out.open(E_IPC_SMALL_TUPLE_EXT);
    addparam(out, static_cast<CMimeHeader*>(&body));
    addContent(out, body);
    frame.withParts = hasParts(body);
    if (frame.withParts) {
        frame.parts = out.open(E_IPC_ARRAY);
        const CMimeBody::CBodyList& parts = body.getParts();
        frame.next = parts.begin();
        // The library never builds a tree deeper than its nesting cap; whatever stood below it
        // would not be written.
        frame.end = depth <= CMimeBody::maxNesting() ? parts.end() : parts.begin();
    }
    return frame;
}

void closeBody(CIPCParams& out, const BodyFrame& frame)
{
    if (frame.withParts)
        out.closeList(frame.parts);
    out.close(frame.tuple);
}

}  // namespace

std::string ucFirst(const char* name)
{
    // A null name normalises to the empty text.
    std::string out = name ? name : "";
    bool upperNext = true;
    for (char& c : out) {
        if (upperNext) {
            c = mime::asciiUpper(c);
            upperNext = false;
        } else {
            c = mime::asciiLower(c);
            // "x_mailer id" becomes "X_Mailer Id": a separator is lowered like any byte, then the
            // next byte is raised.
            upperNext = isNameSeparator(c);
        }
    }
    return out;
}

bool isAtomHeaderName(const std::string& normalised)
{
    // The packet parser's header names, and the mail header names a letter adds.
    static const std::set<std::string> httpHdrStrings = [] {
        std::set<std::string> names(std::begin(http_hdr_strings), std::end(http_hdr_strings));
        names.insert({"To", "Cc", "Bcc", "Subject"});
        return names;
    }();
    return httpHdrStrings.count(normalised) != 0;
}

void addparam(CIPCParams& out, CMimeHeader* header)
{
    CIPCParams::InPlace list(out, E_IPC_ARRAY);
    // Read through the const list: the header keeps its name index.
    const CMimeHeader::FieldList* fields =
        header ? &static_cast<const CMimeHeader*>(header)->fields() : nullptr;
    // A null header is written the same way as a header without fields.
    if (fields == nullptr || fields->empty())
        out.addEmptyList();
    else
        for (const auto& field : *fields)
            addparam(out, fieldTerm(*field));
    list.close();
}

void addparam(CIPCParams& out, const boost::shared_ptr<CMimeHeader>& header)
{
    addparam(out, header.get());
}

void addparam(CIPCParams& out, CMimeBody* body)
{
    if (body == nullptr) {
        // A null body is written as a default body, so the reply keeps the body shape.
        CMimeBody empty;
        addparam(out, &empty);
        return;
    }
    out.reserve(contentBytes(*body));
    std::vector<BodyFrame> stack;
    stack.push_back(openBody(out, *body, 1));
    while (!stack.empty()) {
        // The reference is used only until the next push_back, which may reallocate the vector;
        // each pass takes stack.back() again.
        BodyFrame& top = stack.back();
        if (top.withParts && top.next != top.end) {
            // The iterator is advanced before the child's frame is pushed, so when the child
            // closes, its parent resumes at the next sibling.
            CMimeBody* child = *top.next++;
            // The root is depth 1, so a child pushed onto a stack of n frames gets depth n + 1.
            stack.push_back(openBody(out, *child, static_cast<int>(stack.size()) + 1));
            continue;
        }
        closeBody(out, top);
        stack.pop_back();
    }
}

void addparam(CIPCParams& out, const boost::shared_ptr<CMimeBody>& body)
{
    addparam(out, body.get());
}

bool getparam(CIPCParams& in, boost::shared_ptr<CMimeField>& field)
{
    FieldInput input;
    if (!getparam(in, input))
        return false;
    const std::string& name = input.get<0>();
    // The field's class comes from its name; the name is then set as given on the field itself.
    field = CMimeEnvironment::CreateMimeField(name.c_str());
    field->setName(name.c_str());
    field->setValue(input.get<1>().c_str());
    const Optional<std::string>& charset = input.get<2>();
    // A tuple without a charset gives the field an empty charset.
    field->setCharset(charset.IsPresent() ? charset.m_val.c_str() : "");
    const Optional<ParamList>& params = input.get<3>();
    if (params.IsPresent())
        for (const auto& param : params.m_val)
            field->setParameter(param.get<0>().c_str(), param.get<1>().c_str());
    return true;
}
