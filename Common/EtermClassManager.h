// The dispatcher of a port: the command tables that command objects registered, searched by
// command name in registration order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/EtermClass.h"

class EtermClassManager {
public:
    EtermClassManager() = default;
    EtermClassManager(const EtermClassManager&) = delete;
    EtermClassManager& operator=(const EtermClassManager&) = delete;
    // Releases the command objects registered here (drivers never destroy their dispatcher).
    ~EtermClassManager();

    void addBuilder(boost::shared_ptr<IBuilder> builder);

    // True at the first table that runs `name`; false when none holds it.
    bool process(const std::string& name, CIPCParams& out, CIPCParams& in);
    bool process(const std::string& name, std::pair<pidext_t, reference_t>& caller, CIPCParams& in);

private:
    std::vector<boost::shared_ptr<IBuilder>> m_builders;
};

// Registers a new T (default-constructed, owned by a shared pointer) with `manager`: its
// createBuilder() fills the command table. The caller owns the returned handle; the command
// object and its table keep each other alive whatever becomes of it.
template <class T>
IEterm* createEtermClassPtr(EtermClassManager* manager)
{
    boost::shared_ptr<T> object(new T());
    manager->addBuilder(object->createBuilder());
    return new Store<T>(object);
}
