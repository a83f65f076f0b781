// addparam/getparam: the typed layer over CIPCParams that commands and record codecs use.
// Included by Common/codec/ipcparams.h; include that header, not this one.
//
// Every overload is declared before any template body, so containers of containers resolve
// whatever the nesting order. Overloads for a project type are found by argument-dependent
// lookup: declare them in the namespace of the type (global types: the global namespace).
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/tuple/tuple.hpp>

// Plain values: the forms of CIPCParams::add and CIPCParams::get.
template <class T>
void addparam(CIPCParams& request, const T& value);
template <class T>
bool getparam(CIPCParams& request, T& p0);

// A finished sub-buffer closed as a tuple of its elements; any tuple or list read into one.
bool addparam(CIPCParams& request, const CIPCParams& value);
bool getparam(CIPCParams& request, CIPCParams& p0);

template <class T>
void addparam(CIPCParams& request, const Optional<T>& value);
template <class T>
bool getparam(CIPCParams& request, Optional<T>& p0);
template <class T>
void addparam(CIPCParams& request, const IPCResponse<T>& value);
template <class A, class B>
void addparam(CIPCParams& request, const std::pair<A, B>& value);
template <class A, class B>
bool getparam(CIPCParams& request, std::pair<A, B>& p0);
template <class T, class Al>
void addparam(CIPCParams& request, const std::vector<T, Al>& value);
template <class T, class Al>
bool getparam(CIPCParams& request, std::vector<T, Al>& p0);
template <class Al>
void addparam(CIPCParams& request, const std::vector<char, Al>& value);
template <class T, class Al>
void addparam(CIPCParams& request, const std::list<T, Al>& value);
template <class T, class Al>
bool getparam(CIPCParams& request, std::list<T, Al>& p0);
template <class K, class V, class C, class Al>
void addparam(CIPCParams& request, const std::map<K, V, C, Al>& value);
template <class K, class V, class C, class Al>
bool getparam(CIPCParams& request, std::map<K, V, C, Al>& p0);
template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7, class T8,
          class T9>
void addparam(CIPCParams& request,
              const boost::tuples::tuple<T0, T1, T2, T3, T4, T5, T6, T7, T8, T9>& value);
template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7, class T8,
          class T9>
bool getparam(CIPCParams& request,
              boost::tuples::tuple<T0, T1, T2, T3, T4, T5, T6, T7, T8, T9>& p0);

// Named field {Key, Value}, Key an atom. The reader scans ahead from the cursor and puts it
// back, so fields may stand in any order and the caller's cursor never moves.
template <class T>
void addparam(CIPCParams& request, const std::string& key, const T& value);
template <class T>
bool getparam(CIPCParams& request, const std::string& key, T& value);

// Text fallback of the sequence readers: refused except for byte vectors.
template <class C>
bool fill_from_string(C, const std::string&)
{
    return false;
}
inline bool fill_from_string(std::vector<char>& container, const std::string& text)
{
    container.assign(text.begin(), text.end());
    return true;
}

// ---------------------------------------------------------------------------------------

template <class T>
void addparam(CIPCParams& request, const T& value)
{
    request.add(value);
}
template <class T>
bool getparam(CIPCParams& request, T& p0)
{
    return request.get(p0);
}

inline bool addparam(CIPCParams& request, const CIPCParams& value)
{
    request.add(value, E_IPC_SMALL_TUPLE_EXT);
    return true;
}
inline bool getparam(CIPCParams& request, CIPCParams& p0) { return request.get(p0); }

template <class T>
void addparam(CIPCParams& request, const Optional<T>& value)
{
    if (value.m_isset)
        addparam(request, value.m_val);
}

template <class T>
bool getparam(CIPCParams& request, Optional<T>& p0)
{
    p0.m_isset = getparam(request, p0.m_val);
    return true;
}

template <class T>
void addparam(CIPCParams& request, const IPCResponse<T>& value)
{
    if (!value.m_value.IsPresent()) {
        addparam(request, value.m_status);
        return;
    }
    CIPCParams::InPlace tuple(request, E_IPC_SMALL_TUPLE_EXT);
    addparam(request, value.m_status);
    addparam(request, value.m_value);
    tuple.close();
}

template <class A, class B>
void addparam(CIPCParams& request, const std::pair<A, B>& value)
{
    CIPCParams::InPlace tuple(request, E_IPC_SMALL_TUPLE_EXT);
    addparam(request, value.first);
    addparam(request, value.second);
    tuple.close();
}

template <class A, class B>
bool getparam(CIPCParams& request, std::pair<A, B>& p0)
{
    CIPCParams::Inside pair(request);
    if (!pair.entered())
        return false;
    pair.finish();
    return getparam(request, p0.first) && getparam(request, p0.second);
}

namespace ipc_detail {

// The one-pass readers that the container readers try first, unless the buffer is
// CheckedReadsOnly: Common/codec/ipcparam_direct.h.
template <class C>
bool get_sequence_direct(CIPCParams& request, C& items);
template <class Tuple>
bool get_tuple_direct(CIPCParams& request, Tuple& p0);

template <class C>
void add_sequence(CIPCParams& request, const C& items)
{
    CIPCParams::InPlace list(request, E_IPC_ARRAY);
    for (const auto& item : items)
        addparam(request, item);
    if (items.empty())
        request.addEmptyList();  // [[]], never []: the Erlang side matches on that form
    list.close();
}

template <class C>
bool get_sequence(CIPCParams& request, C& items)
{
    if (request.directReads() && get_sequence_direct(request, items))
        return true;
    CIPCParams::Inside sequence(request);
    if (!sequence.entered()) {
        std::string text;
        return request.get(text) && fill_from_string(items, text);
    }
    sequence.finish();
    while (request.gettype() != 0) {
        typename C::value_type item{};
        Utils::Serializer::Pos before = request.position();
        if (!getparam(request, item) || request.position() == before)
            return false;
        items.push_back(item);
    }
    return true;
}

inline void add_members(CIPCParams&, const boost::tuples::null_type&) {}
template <class H, class T>
void add_members(CIPCParams& sub, const boost::tuples::cons<H, T>& members)
{
    addparam(sub, members.get_head());
    add_members(sub, members.get_tail());
}

inline bool get_members(CIPCParams&, const boost::tuples::null_type&) { return true; }
template <class H, class T>
bool get_members(CIPCParams& sub, boost::tuples::cons<H, T>& members)
{
    bool head = getparam(sub, members.get_head());  // every member is attempted
    return get_members(sub, members.get_tail()) && head;
}

}  // namespace ipc_detail

template <class T, class Al>
void addparam(CIPCParams& request, const std::vector<T, Al>& value)
{
    ipc_detail::add_sequence(request, value);
}
// The same term as the element-by-element form, written in one pass: byte lists of many
// megabytes are common answers (inflated bodies).
template <class Al>
void addparam(CIPCParams& request, const std::vector<char, Al>& value)
{
    if (value.empty()) {
        ipc_detail::add_sequence(request, value);
        return;
    }
    CIPCParams::InPlace list(request, E_IPC_ARRAY);
    request.addSmallIntegers(value.data(), value.size());
    list.close();
}
template <class T, class Al>
bool getparam(CIPCParams& request, std::vector<T, Al>& p0)
{
    return ipc_detail::get_sequence(request, p0);
}
template <class T, class Al>
void addparam(CIPCParams& request, const std::list<T, Al>& value)
{
    ipc_detail::add_sequence(request, value);
}
template <class T, class Al>
bool getparam(CIPCParams& request, std::list<T, Al>& p0)
{
    return ipc_detail::get_sequence(request, p0);
}

template <class K, class V, class C, class Al>
void addparam(CIPCParams& request, const std::map<K, V, C, Al>& value)
{
    ipc_detail::add_sequence(request, value);
}

// Any text (also []) reads as an empty map; a name given twice keeps its first value.
template <class K, class V, class C, class Al>
bool getparam(CIPCParams& request, std::map<K, V, C, Al>& p0)
{
    CIPCParams::Inside entries(request);
    if (!entries.entered()) {
        std::string text;
        return request.get(text);
    }
    entries.finish();
    while (request.gettype() != 0) {
        std::pair<K, V> entry;
        if (!getparam(request, entry))
            return false;
        p0.insert(entry);
    }
    return true;
}

template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7, class T8,
          class T9>
void addparam(CIPCParams& request,
              const boost::tuples::tuple<T0, T1, T2, T3, T4, T5, T6, T7, T8, T9>& value)
{
    CIPCParams::InPlace tuple(request, E_IPC_SMALL_TUPLE_EXT);
    ipc_detail::add_members(request, value);
    tuple.close();
}

template <class T0, class T1, class T2, class T3, class T4, class T5, class T6, class T7, class T8,
          class T9>
bool getparam(CIPCParams& request, boost::tuples::tuple<T0, T1, T2, T3, T4, T5, T6, T7, T8, T9>& p0)
{
    char tag = request.gettype();
    if (tag != E_IPC_SMALL_TUPLE_EXT && tag != E_IPC_LARGE_TUPLE_EXT)
        return false;
    if (request.directReads() && ipc_detail::get_tuple_direct(request, p0))
        return true;
    CIPCParams::Inside tuple(request);
    if (!tuple.entered())
        return false;
    tuple.finish();
    return ipc_detail::get_members(request, p0);
}

template <class T>
void addparam(CIPCParams& request, const std::string& key, const T& value)
{
    CIPCParams::InPlace tuple(request, E_IPC_SMALL_TUPLE_EXT);
    addparam(request, atom_string(key));
    addparam(request, value);
    tuple.close();
}

// Finds the first {Key, Value} pair named `key` among the pairs from the cursor on and calls
// `read(request)` with the cursor on its Value; the cursor then goes back to where it stood.
// False when no pair has the name or a term that is no pair comes first.
template <class Read>
bool getKeyed(CIPCParams& request, const std::string& key, Read read)
{
    CIPCParams::KeepCursor keep(request);
    while (!request.empty()) {
        CIPCParams::Inside field(request);
        if (!field.entered())
            return false;
        field.finish();
        std::string name;
        if (request.get(name) && name == key)
            return read(request);
    }
    return false;
}

template <class T>
bool getparam(CIPCParams& request, const std::string& key, T& value)
{
    return getKeyed(request, key, [&value](CIPCParams& in) { return getparam(in, value); });
}
