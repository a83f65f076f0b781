// The command-registration family: a command object (IEtermClass) builds a command table
// (Builder<T>, Common/EtermBuilder.h) whose executors decode a command's arguments, call one
// method and write the reply body. createEtermClassPtr registers a new command object with a
// port's dispatcher (EtermClassManager).
#pragma once

#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "Common/ipcparams.h"

class IBuilder;
class EtermClassManager;

class IEtermClass {
public:
    virtual boost::shared_ptr<IBuilder> createBuilder() = 0;
    virtual ~IEtermClass() = default;
};

// An opaque handle on a registered command object.
class IEterm {
public:
    virtual ~IEterm() = default;
};

template <class T>
class Store : public IEterm {
public:
    explicit Store(const boost::shared_ptr<T>& object) : m_object(object) {}
    boost::shared_ptr<T> m_object;
};

class IExecutor {
public:
    // `in` stands after the command name; `out` receives the reply body.
    virtual bool execute(CIPCParams& out, CIPCParams& in) = 0;
    virtual ~IExecutor() = default;
};

// A command that answers later by itself, given the caller. No command registers one.
class IExecutorAsync {
public:
    virtual bool execute(std::pair<pidext_t, reference_t>& caller, CIPCParams& in) = 0;
    virtual ~IExecutorAsync() = default;
};

class IBuilder {
public:
    virtual bool execute(const std::string& name, CIPCParams& out, CIPCParams& in) = 0;
    virtual bool execute(const std::string& name, std::pair<pidext_t, reference_t>& caller, CIPCParams& in) = 0;
    virtual ~IBuilder() = default;
    // Drops the executors and the command object: a command object and its table keep each
    // other alive, and the dispatcher that outlives them both breaks that cycle when it goes.
    virtual void clear() {}
};
