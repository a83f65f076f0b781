/*
 * Writes reply bodies (an atom status, then a reason and text or the result's elements) and runs
 * the port's dispatcher, which offers a command to each registered table in turn.
 */
#include "Common/ErlUtils.h"

bool makeReply(CIPCParams& out, const std::string& status)
{
    out.add(atom_string(status));
    return true;
}

bool makeReply(CIPCParams& out, const std::string& status, const std::string& reason,
               const std::string& text)
{
    out.add(atom_string(status));
    out.add(atom_string(reason));
    out.add(text);
    return true;
}

bool makeReply(const std::string& status, CIPCParams& out, CIPCParams& result)
{
    out.add(atom_string(status));
    out.addElements(result);
    return true;
}

EtermClassManager::~EtermClassManager()
{
    // Clearing breaks each command object's cycle with its table, which would otherwise keep both
    // alive.
    for (const auto& builder : m_builders)
        builder->clear();
}

void EtermClassManager::addBuilder(boost::shared_ptr<IBuilder> builder)
{
    m_builders.push_back(builder);
}

bool EtermClassManager::process(const std::string& name, CIPCParams& out, CIPCParams& in)
{
    // The first table holding the name answers, so a later duplicate of that name never runs.
    for (const auto& builder : m_builders)
        if (builder->execute(name, out, in))
            return true;
    return false;
}

bool EtermClassManager::process(const std::string& name, std::pair<pidext_t, reference_t>& caller,
                                CIPCParams& in)
{
    for (const auto& builder : m_builders)
        if (builder->execute(name, caller, in))
            return true;
    return false;
}
