// The one-pass readers of lists and tuples: each element read where it stands, with no walk of
// the term ahead. The container readers of Common/codec/ipcparam_family.h try them first and
// fall back to the checked readers (CIPCParams::Inside) for whatever they do not take, so that
// both answer alike on every input (common_test_codec_direct_readers compares them, reading
// with CIPCParams::CheckedReadsOnly for the checked way). Included at the end of
// Common/codec/ipcparams.h, which is the header to include.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include <boost/tuple/tuple.hpp>

namespace ipc_detail {

// Room for the elements a header announces, within reason: the count is the input's word.
template <class C>
void reserve_some(C&, uint32_t)
{
}
template <class T, class Al>
void reserve_some(std::vector<T, Al>& items, uint32_t count)
{
    items.reserve(std::min<uint32_t>(count, 65536));
}

// One pass over a list or tuple: each element read where it stands, nothing walked ahead. False
// (the cursor back where it stood, `items` untouched) for anything the checked reader has to
// judge: another kind of term, an element that does not read, a term cut short or too deep.
template <class C>
bool get_sequence_direct(CIPCParams& request, C& items)
{
    return request.attempt([&request, &items] {
        unsigned char tag;
        uint32_t count;
        if (!request.readHeader(tag, count) || !request.m_bs.has(count))
            return false;  // each element takes at least one byte
        CIPCParams::Deeper deeper(request);
        if (!deeper.allowed())
            return false;
        C fresh;
        reserve_some(fresh, count);
        for (uint32_t i = 0; i < count; ++i) {
            // Read in its place: a failure drops `fresh` whole.
            fresh.emplace_back();
            Utils::Serializer::Pos before = request.position();
            if (!getparam(request, fresh.back()) || request.position() == before)
                return false;
        }
        if (tag == E_IPC_ARRAY && !request.readNilTail())
            return false;
        if (items.empty())
            items.swap(fresh);
        else
            items.insert(items.end(), std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
        return true;
    });
}

// Members read one after another, each of which must read and take its term.
inline bool get_members_direct(CIPCParams&, const boost::tuples::null_type&) { return true; }
template <class H, class T>
bool get_members_direct(CIPCParams& in, boost::tuples::cons<H, T>& members)
{
    Utils::Serializer::Pos before = in.position();
    if (!getparam(in, members.get_head()) || in.position() == before)
        return false;
    return get_members_direct(in, members.get_tail());
}

// Whether every member is a number: such a tuple holds no term that is measured below it.
template <class Cons>
struct plain_members : std::true_type {
};
template <class H, class T>
struct plain_members<boost::tuples::cons<H, T>>
    : std::integral_constant<bool, std::is_arithmetic<H>::value && plain_members<T>::value> {
};

// A tuple of exactly as many elements as members, read in one pass; false (nothing consumed,
// `p0` as it was) whenever the checked reader has to judge.
template <class Tuple>
bool get_tuple_direct(CIPCParams& request, Tuple& p0)
{
    Tuple saved(p0);
    bool read = request.attempt([&request, &p0] {
        unsigned char tag;
        uint32_t arity;
        if (!request.readHeader(tag, arity) || tag == E_IPC_ARRAY ||
            arity != uint32_t(boost::tuples::length<Tuple>::value))
            return false;
        if (plain_members<typename Tuple::inherited>::value)
            return request.depth() < IPC_MAX_TERM_DEPTH && get_members_direct(request, p0);
        CIPCParams::Deeper deeper(request);
        return deeper.allowed() && get_members_direct(request, p0);
    });
    if (!read)
        p0 = std::move(saved);
    return read;
}

}  // namespace ipc_detail
