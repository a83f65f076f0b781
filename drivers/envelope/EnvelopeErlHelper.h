// "decode_request" and "decode_response": the first line of an HTTP or ICAP request, or of an
// HTTP, ICAP or ICY response, parsed by the packet parser into terms.
#pragma once

#include <string>

#include <boost/tuple/tuple.hpp>

#include "Common/codec/ipcparams.h"

// {Kind, Method, Target, {Major, Minor}}. Methods of the HTTP method registry and the ICAP
// methods travel as atoms, any other method as a string: atoms made from traffic would fill
// the node's atom table.
struct MimeRequest {
    typedef boost::tuple<atom_string, Optional<atom_string>, Optional<std::string>, Optional<int>,
                         Optional<std::string>>
        Target;

    atom_string kind;
    Optional<atom_string> methodAtom;
    Optional<std::string> methodText;
    boost::tuple<int, int> version{0, 0};
    Target target;
};

// {Kind, {Major, Minor}, Status, Reason}.
struct MimeResponse {
    atom_string kind;
    boost::tuple<int, int> version{0, 0};
    int status = 0;
    std::string reason;
};

void addparam(CIPCParams& out, const MimeRequest& request);
void addparam(CIPCParams& out, const MimeResponse& response);

// Methods longer than this are refused: no atom or method name is that long.
constexpr int kMaxMethodLength = 255;

class EnvelopeErlHelper {
public:
    EnvelopeErlHelper() = default;
    EnvelopeErlHelper(const EnvelopeErlHelper&) = default;
    virtual ~EnvelopeErlHelper() = default;

    // {Request, LineLength}; PortException "incomplete" without a LF, "error" when the first
    // line is no request line.
    boost::tuple<MimeRequest, int> decodeRequest(const std::string& text);
    // {Response, LineLength}; likewise for status lines.
    boost::tuple<MimeResponse, int> decodeResponse(const std::string& text);
};
