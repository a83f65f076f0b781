// The command layer of a port: what a command object needs to register its commands, and the
// dispatcher that finds them.
//
// A command object (IEtermClass) builds a command table (Builder<T>) in createBuilder(); each
// executor decodes a command's arguments, calls one method and writes the reply body;
// createEtermClassPtr registers a new command object with a port's dispatcher
// (EtermClassManager). Command code fails by throwing PortException or BadArgPortException,
// which the request task answers as {error, Atom, Text}.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/codec/PortException.h"
#include "Common/codec/ipcparams.h"

// Writers of reply bodies: {Status}, {Status, Result} and {error, Reason, Text}. The reply
// writer turns the body's element count into the tuple's arity.

bool makeReply(CIPCParams& out, const std::string& status);
bool makeReply(CIPCParams& out, const std::string& status, const std::string& reason,
               const std::string& text);
// `result` holds the encoded result; a result that encodes to no term at all (an absent
// optional value) leaves the body {Status}, so the arity always matches the elements.
bool makeReply(const std::string& status, CIPCParams& out, CIPCParams& result);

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
    virtual bool execute(const std::string& name, std::pair<pidext_t, reference_t>& caller,
                         CIPCParams& in) = 0;
    virtual ~IBuilder() = default;
    // Drops the executors and the command object: a command object and its table keep each
    // other alive, and the dispatcher that outlives them both breaks that cycle when it goes.
    virtual void clear() {}
};

// Executors: each wraps one method of a command object. It decodes the arguments named "p1"
// to "p5" in order (one argument is the call's next term itself; two or more come from a
// tuple or list), calls the method and writes {ok, Result}, or {ok} for a void method.
// Arguments that do not decode throw BadArgPortException with the run-time type name of a
// pointer to the argument type, as g++ spells it ("Pi", "P13binary_buffer").

namespace eterm_detail {

template <class A>
using Plain = typename std::remove_cv<typename std::remove_reference<A>::type>::type;

inline const char* argumentName(size_t index)
{
    static const char* const names[] = {"p1", "p2", "p3", "p4", "p5"};
    return names[index];
}

template <size_t I, class P>
void readArgument(CIPCParams& from, P& value)
{
    if (!getparam(from, value))
        throw BadArgPortException(std::string("Bad parameter: ") + argumentName(I) + "(" +
                                  typeid(P*).name() + ")");
}

// An argument value as the method takes it: an lvalue for a non-const reference, else moved.
template <class Arg, class V>
decltype(auto) handOver(V& value)
{
    if constexpr (std::is_lvalue_reference<Arg>::value &&
                  !std::is_const<typename std::remove_reference<Arg>::type>::value)
        return (value);
    else
        return std::move(value);
}

// Left to right: a comma fold is evaluated in order, and the first failure throws.
template <class Values, size_t... I>
void readArguments(CIPCParams& from, Values& values, std::index_sequence<I...>)
{
    (readArgument<I>(from, std::get<I>(values)), ...);
}

}  // namespace eterm_detail

template <class T, class M, class R, class... Args>
class TMethodExecutor : public IExecutor {
    static_assert(sizeof...(Args) <= 5, "commands take at most five arguments");

public:
    TMethodExecutor(boost::shared_ptr<T> object, M method) : m_object(object), m_method(method) {}

    bool execute(CIPCParams& out, CIPCParams& in) override
    {
        std::tuple<eterm_detail::Plain<Args>...> values;
        if constexpr (sizeof...(Args) == 1) {
            eterm_detail::readArguments(in, values, std::index_sequence_for<Args...>());
        } else if constexpr (sizeof...(Args) > 1) {
            // Read where they stand: an argument of many megabytes is not copied out first.
            CIPCParams::Inside arguments(in);
            if (!arguments.entered())
                throw BadArgPortException("tuple");
            eterm_detail::readArguments(in, values, std::index_sequence_for<Args...>());
        }
        return answer(out, values);
    }

private:
    template <class Values>
    bool answer(CIPCParams& out, Values& values)
    {
        if constexpr (std::is_void<R>::value) {
            call(values, std::index_sequence_for<Args...>());
            return makeReply(out, "ok");
        } else {
            // The result is written straight into the body.
            R result = call(values, std::index_sequence_for<Args...>());
            out.add(atom_string("ok"));
            addparam(out, result);
            return true;
        }
    }

    // The decoded arguments are the call's own: they are handed over, not copied, except to a
    // method that takes one by non-const reference.
    template <class Values, size_t... I>
    R call(Values& values, std::index_sequence<I...>)
    {
        return ((*m_object).*m_method)(eterm_detail::handOver<Args>(std::get<I>(values))...);
    }

    boost::shared_ptr<T> m_object;
    M m_method;
};

// The executor kinds by name.
template <class T, class R>
using TExecutor0 = TMethodExecutor<T, R (T::*)(), R>;
template <class T>
using TExecutorVoid = TMethodExecutor<T, void (T::*)(), void>;
template <class T, class R, class A>
using TExecutor1 = TMethodExecutor<T, R (T::*)(A), R, A>;
template <class T, class A>
using TExecutorVoid1 = TMethodExecutor<T, void (T::*)(A), void, A>;
template <class T, class R, class A1, class A2>
using TExecutor2 = TMethodExecutor<T, R (T::*)(A1, A2), R, A1, A2>;
template <class T, class R, class A1, class A2, class A3>
using TExecutor3 = TMethodExecutor<T, R (T::*)(A1, A2, A3), R, A1, A2, A3>;
template <class T, class R, class A1, class A2, class A3, class A4, class A5>
using TExecutor5 = TMethodExecutor<T, R (T::*)(A1, A2, A3, A4, A5), R, A1, A2, A3, A4, A5>;

// Builder<T>: the command table of one command object. A command object's createBuilder()
// makes one over shared_from_this(), keeps it, and calls build(&T::method, "name") once per
// command; the executor kind follows from the method's signature.

template <class T>
class Builder : public IBuilder {
public:
    explicit Builder(boost::shared_ptr<T> object) : m_object(object) {}

    // A later build of the same name replaces the earlier one.
    template <class R, class... Args>
    void build(R (T::*method)(Args...), const std::string& name)
    {
        m_executors[name] =
            boost::make_shared<TMethodExecutor<T, R (T::*)(Args...), R, Args...>>(m_object, method);
    }
    template <class R, class... Args>
    void build(R (T::*method)(Args...) const, const std::string& name)
    {
        m_executors[name] =
            boost::make_shared<TMethodExecutor<T, R (T::*)(Args...) const, R, Args...>>(m_object,
                                                                                        method);
    }

    // Exact, case-sensitive lookup; false, leaving `out` alone, for a name not registered.
    bool execute(const std::string& name, CIPCParams& out, CIPCParams& in) override
    {
        auto found = m_executors.find(name);
        return found != m_executors.end() && found->second->execute(out, in);
    }

    bool execute(const std::string& name, std::pair<pidext_t, reference_t>& caller,
                 CIPCParams& in) override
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

// The dispatcher of a port: the command tables that command objects registered, searched by
// command name in registration order.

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
