/*
 * Runs the port's dispatcher: each command goes to the registered tables in registration order,
 * and destruction clears every table so that command objects and tables stop keeping each other
 * alive.
 */
#include "Common/EtermClassManager.h"

EtermClassManager::~EtermClassManager()
{
    for (const auto& builder : m_builders)
        builder->clear();
}

void EtermClassManager::addBuilder(boost::shared_ptr<IBuilder> builder) { m_builders.push_back(builder); }

bool EtermClassManager::process(const std::string& name, CIPCParams& out, CIPCParams& in)
{
    for (const auto& builder : m_builders)
        if (builder->execute(name, out, in))
            return true;
    return false;
}

bool EtermClassManager::process(const std::string& name, std::pair<pidext_t, reference_t>& caller, CIPCParams& in)
{
    for (const auto& builder : m_builders)
        if (builder->execute(name, caller, in))
            return true;
    return false;
}
