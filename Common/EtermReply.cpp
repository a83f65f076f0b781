/*
 * Writes reply bodies: a status atom, then either a reason atom and text, or an encoded result.
 */
#include "Common/EtermReply.h"

bool makeReply(CIPCParams& out, const std::string& status)
{
    out.add(atom_string(status));
    return true;
}

bool makeReply(CIPCParams& out, const std::string& status, const std::string& reason, const std::string& text)
{
    out.add(atom_string(status));
    out.add(atom_string(reason));
    out.add(text);
    return true;
}

bool makeReply(const std::string& status, CIPCParams& out, CIPCParams& result)
{
    out.add(atom_string(status));
    out.add(result, E_IPC_UNKNOWN);
    // Counts the result's own elements into the body, so an empty result adds none.
    out.m_item_count += result.m_item_count;
    return true;
}
