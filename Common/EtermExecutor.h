// Executors: each wraps one method of a command object. It decodes the arguments named "p1"
// to "p5" in order (one argument is the call's next term itself; two or more come from a
// tuple or list), calls the method and writes {ok, Result}, or {ok} for a void method.
// Arguments that do not decode throw BadArgPortException with the run-time type name of a
// pointer to the argument type, as g++ spells it ("Pi", "P13binary_buffer").
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "Common/EtermClass.h"
#include "Common/EtermReply.h"
#include "Common/PortException.h"

namespace eterm_detail {

template <class A> using Plain = typename std::remove_cv<typename std::remove_reference<A>::type>::type;

inline const char* argumentName(size_t index)
{
    static const char* const names[] = {"p1", "p2", "p3", "p4", "p5"};
    return names[index];
}

template <size_t I, class P> void readArgument(CIPCParams& from, P& value)
{
    if (!getparam(from, value))
        throw BadArgPortException(std::string("Bad parameter: ") + argumentName(I) + "(" + typeid(P*).name() + ")");
}

// Left to right: a comma fold is evaluated in order, and the first failure throws.
template <class Values, size_t... I> void readArguments(CIPCParams& from, Values& values, std::index_sequence<I...>)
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
            CIPCParams arguments;
            if (!getparam(in, arguments))
                throw BadArgPortException("tuple");
            eterm_detail::readArguments(arguments, values, std::index_sequence_for<Args...>());
        }
        return answer(out, values);
    }

private:
    template <class Values> bool answer(CIPCParams& out, Values& values)
    {
        T& object = *m_object;
        M method = m_method;
        auto call = [&object, method](auto&... a) -> R { return (object.*method)(a...); };
        if constexpr (std::is_void<R>::value) {
            std::apply(call, values);
            return makeReply(out, "ok");
        } else {
            CIPCParams result;
            addparam(result, std::apply(call, values));
            return makeReply("ok", out, result);
        }
    }

    boost::shared_ptr<T> m_object;
    M m_method;
};

// The executor kinds by name.
template <class T, class R> using TExecutor0 = TMethodExecutor<T, R (T::*)(), R>;
template <class T> using TExecutorVoid = TMethodExecutor<T, void (T::*)(), void>;
template <class T, class R, class A> using TExecutor1 = TMethodExecutor<T, R (T::*)(A), R, A>;
template <class T, class A> using TExecutorVoid1 = TMethodExecutor<T, void (T::*)(A), void, A>;
template <class T, class R, class A1, class A2>
using TExecutor2 = TMethodExecutor<T, R (T::*)(A1, A2), R, A1, A2>;
template <class T, class R, class A1, class A2, class A3>
using TExecutor3 = TMethodExecutor<T, R (T::*)(A1, A2, A3), R, A1, A2, A3>;
template <class T, class R, class A1, class A2, class A3, class A4, class A5>
using TExecutor5 = TMethodExecutor<T, R (T::*)(A1, A2, A3, A4, A5), R, A1, A2, A3, A4, A5>;
