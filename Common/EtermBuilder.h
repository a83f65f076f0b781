// Builder<T>: the command table of one command object. A command object's createBuilder()
// makes one over shared_from_this(), keeps it, and calls build(&T::method, "name") once per
// command; the executor kind follows from the method's signature.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/EtermClass.h"
#include "Common/EtermExecutor.h"

template <class T>
class Builder : public IBuilder {
public:
    explicit Builder(boost::shared_ptr<T> object) : m_object(object) {}

    // A later build of the same name replaces the earlier one.
    template <class R, class... Args> void build(R (T::*method)(Args...), const std::string& name)
    {
        m_executors[name] = boost::make_shared<TMethodExecutor<T, R (T::*)(Args...), R, Args...>>(m_object, method);
    }
    template <class R, class... Args> void build(R (T::*method)(Args...) const, const std::string& name)
    {
        m_executors[name] =
            boost::make_shared<TMethodExecutor<T, R (T::*)(Args...) const, R, Args...>>(m_object, method);
    }

    // Exact, case-sensitive lookup; false, leaving `out` alone, for a name not registered.
    bool execute(const std::string& name, CIPCParams& out, CIPCParams& in) override
    {
        auto found = m_executors.find(name);
        return found != m_executors.end() && found->second->execute(out, in);
    }

    bool execute(const std::string& name, std::pair<pidext_t, reference_t>& caller, CIPCParams& in) override
    {
        auto found = m_asyncExecutors.find(name);
        return found != m_asyncExecutors.end() && found->second->execute(caller, in);
    }

    void clear() override
    {
        m_executors.clear();
        m_asyncExecutors.clear();
        m_object.reset();
    }

private:
    std::map<std::string, boost::shared_ptr<IExecutor>> m_executors;
    std::map<std::string, boost::shared_ptr<IExecutorAsync>> m_asyncExecutors;
    boost::shared_ptr<T> m_object;
};
