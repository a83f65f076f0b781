// Writers of reply bodies: {Status}, {Status, Result} and {error, Reason, Text}. The reply
// writer turns the body's element count into the tuple's arity.
#pragma once

#include <string>

#include "Common/ipcparams.h"

bool makeReply(CIPCParams& out, const std::string& status);
bool makeReply(CIPCParams& out, const std::string& status, const std::string& reason, const std::string& text);
// `result` holds the encoded result; a result that encodes to no term at all (an absent
// optional value) leaves the body {Status}, so the arity always matches the elements.
bool makeReply(const std::string& status, CIPCParams& out, CIPCParams& result);
