// Building tuples and lists in place, going back to a mark, and tails written later.
#include "Common/codec/ipcparams.h"

CIPCParams::Nested CIPCParams::open(ipc_types_t kind)
{
    Nested nested = {kind, adv.length(), m_item_count};
    if (kind == E_IPC_ARRAY) {
        const unsigned char head[5] = {E_IPC_ARRAY, 0, 0, 0, 0};
        appendRaw(head, sizeof head);
    } else {
        const unsigned char head[2] = {E_IPC_SMALL_TUPLE_EXT, 0};
        appendRaw(head, sizeof head);
    }
    return nested;
}

void CIPCParams::close(const Nested& nested)
{
    size_t count = m_item_count - nested.countBefore;
    unsigned char* tag = adv.lpdata() + nested.at;
    if (nested.kind == E_IPC_ARRAY) {
        for (int i = 0; i < 4; ++i)
            tag[1 + i] = static_cast<unsigned char>(count >> (8 * (3 - i)));
        appendTag(E_IPC_NIL);
    } else if (count <= 0xFF) {
        tag[1] = static_cast<unsigned char>(count);
    } else {
        // Rare: the arity needs four bytes, so the elements move up by three.
        Utils::Serializer::Pos pos = m_bs.pos();
        adv.insertZeros(nested.at + 2, 3);
        tag = adv.lpdata() + nested.at;
        tag[0] = E_IPC_LARGE_TUPLE_EXT;
        for (int i = 0; i < 4; ++i)
            tag[1 + i] = static_cast<unsigned char>(count >> (8 * (3 - i)));
        repoint(pos + 3);
    }
    m_item_count = nested.countBefore + 1;
}

void CIPCParams::closeList(const Nested& nested)
{
    if (m_item_count == nested.countBefore)
        addEmptyList();
    close(nested);
}

void CIPCParams::abandon(const Nested& nested)
{
    rewind(Mark{nested.at, nested.countBefore, false});
}

void CIPCParams::rewind(const Mark& mark)
{
    adv.resize(mark.at);
    m_item_count = mark.count;
    if (!mark.tail)
        m_tail.reset();  // a tail is always the last element: it goes with what followed the mark
    repoint(mark.at);
}

void CIPCParams::addTail(const boost::shared_ptr<const ITermTail>& tail)
{
    m_tail = tail;
    ++m_item_count;
}
