// Reading tuples and lists where they stand.
#include "Common/codec/ipcparams.h"

typedef Utils::Serializer::Pos Pos;

bool CIPCParams::enterContainer(uint32_t& arity)
{
    unsigned char tag;
    return readHeader(tag, arity);
}

// The header near the end of the bytes, where it may be cut short.
bool CIPCParams::readHeaderChecked(unsigned char& tag, uint32_t& count)
{
    // At the end of the bytes there is no header to read: false, consuming nothing.
    if (m_bs.done())
        return false;
    tag = peekTag();
    if (tag != E_IPC_SMALL_TUPLE_EXT && tag != E_IPC_LARGE_TUPLE_EXT && tag != E_IPC_ARRAY)
        return false;
    const Pos start = m_bs.pos();
    try {
        m_bs.read(1);
        count = tag == E_IPC_SMALL_TUPLE_EXT ? m_bs.read_uint8() : m_bs.read_uint32();
    } catch (...) {
        // A header cut short must consume nothing, so the cursor goes back before the exception
        // goes on.
        m_bs.set_pos(start);
        throw;
    }
    return true;
}

CIPCParams::Inside::Inside(CIPCParams& buffer)
    : m_buffer(buffer), m_start(buffer.m_bs.pos()), m_size(buffer.m_bs.size())
{
    m_entered = buffer.measureNested(m_span);
    // The readable range now ends where the elements end, so reads inside stop there.
    if (m_entered) {
        buffer.m_bs.init(buffer.m_bs.begin(), m_span.end);
        buffer.m_bs.set_pos(m_span.first);
    }
}

CIPCParams::Inside::~Inside()
{
    if (!m_entered)
        return;
    m_buffer.m_bs.init(m_buffer.m_bs.begin(), m_size);
    // The range is widened back to the whole bytes, and an unfinished Inside leaves the cursor
    // where it stood.
    m_buffer.m_bs.set_pos(m_finished ? m_span.after : m_start);
}
