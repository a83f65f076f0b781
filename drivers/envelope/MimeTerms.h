// Term forms of MIME objects: a header travels as a list of field tuples, a body as
// {Header, Content} or {Header, Content, Parts}, and "encode_header" reads field tuples back.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Common/codec/ipcparams.h"
#include "mime/entity/MimeBody.h"
#include "mime/fields/MimeField.h"
#include "mime/fields/MimeHeader.h"

// The normalised spelling of a header name: the first byte and each byte after "-", "_" or a
// blank upper case, every other ASCII letter lower case.
std::string ucFirst(const char* name);

// Whether a normalised header name travels as an atom. The set is fixed, so header names from
// traffic can never fill the node's atom table.
bool isAtomHeaderName(const std::string& normalised);

// Each field as {Name, Value[, Charset[, Params]]}; no fields gives the codec's empty list [[]].
void addparam(CIPCParams& out, CMimeHeader* header);
void addparam(CIPCParams& out, const boost::shared_ptr<CMimeHeader>& header);

// {Header, Content} for a leaf, {Header, Content, Parts} for a body that is multipart or holds
// parts. Written without recursion; parts deeper than the MIME library's nesting cap are left out.
void addparam(CIPCParams& out, CMimeBody* body);
void addparam(CIPCParams& out, const boost::shared_ptr<CMimeBody>& body);

// {Name, Value[, Charset[, [{ParamName, ParamValue}]]]} into a new field of the kind the name
// selects. False, consuming nothing, when the next term is no tuple; false after consuming it
// when Name or Value does not read as text.
bool getparam(CIPCParams& in, boost::shared_ptr<CMimeField>& field);
