// Value types that pick a term kind where a plain C++ type leaves the choice open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Common/codec/ipcconst.h"
#include "Common/memory/ByteBuffers.h"

// A text written as an atom.
class atom_string {
public:
    atom_string() = default;
    atom_string(const char* s) : m_value(s ? s : "") {}
    atom_string(const std::string& s) : m_value(s) {}

    atom_string& operator=(const char* s)
    {
        m_value = s ? s : "";
        return *this;
    }
    atom_string& operator=(const std::string& s)
    {
        m_value = s;
        return *this;
    }

    operator const std::string&() const { return m_value; }
    operator std::string&() { return m_value; }
    const char* data() const { return m_value.c_str(); }
    std::string& as_str() { return m_value; }
    const std::string& as_str() const { return m_value; }
    size_t size() const { return m_value.size(); }

    bool operator==(const atom_string& o) const { return m_value == o.m_value; }

private:
    std::string m_value;
};

typedef std::vector<unsigned char> ByteArray;

// A byte buffer written as a binary. Large payloads pass through commands in these, so their
// room comes from and goes back to Utils::ByteBuffers: a steady stream of large requests
// reuses the same pages.
class binary_buffer {
public:
    binary_buffer() = default;
    explicit binary_buffer(size_t size) : m_value(Utils::ByteBuffers::take(size))
    {
        m_value.resize(size);
    }
    binary_buffer(const binary_buffer& o)
    {
        Utils::ByteBuffers::assign(m_value, o.data(), o.size());
    }
    binary_buffer(binary_buffer&& o) noexcept : m_value(std::move(o.m_value)) {}
    binary_buffer& operator=(const binary_buffer& o)
    {
        if (this != &o)
            Utils::ByteBuffers::assign(m_value, o.data(), o.size());
        return *this;
    }
    binary_buffer& operator=(binary_buffer&& o) noexcept
    {
        m_value.swap(o.m_value);
        return *this;
    }
    ~binary_buffer() { Utils::ByteBuffers::give(std::move(m_value)); }

    const unsigned char* data() const { return m_value.empty() ? nullptr : m_value.data(); }
    unsigned char* data() { return m_value.empty() ? nullptr : m_value.data(); }
    size_t size() const { return m_value.size(); }
    void resize(size_t size) { m_value.resize(size); }
    operator ByteArray&() { return m_value; }
    operator const ByteArray&() const { return m_value; }
    ByteArray& byteArray() { return m_value; }
    const ByteArray& byteArray() const { return m_value; }

    bool operator==(const binary_buffer& o) const { return m_value == o.m_value; }

private:
    ByteArray m_value;
};

// A binary read in place: the bytes stay in the term buffer that was read, valid while that
// buffer is neither changed nor destroyed. For large binaries that are copied once to where
// they are kept, or only looked at.
struct binary_span {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// An Erlang pid as a request carried it. The creation is kept in 32 bits and the tag it came
// with is remembered, so that the reply names the caller in the form the caller's node used.
struct pidext_t {
    std::string m_node;
    uint32_t m_id = 0;
    uint32_t m_serial = 0;
    uint32_t m_creation = 0;
    unsigned char m_tag = E_IPC_NEW_PID_EXT;  // E_IPC_PID_EXT or E_IPC_NEW_PID_EXT
};

// An Erlang reference as a request carried it; written back in the form it was read in.
struct reference_t {
    std::string m_node;
    uint32_t m_creation = 0;
    std::vector<uint32_t> id;
    bool m_isext = true;  // false: the reference is left out of what is written
    unsigned char m_tag = E_IPC_NEWER_REFERENCE_EXT;  // E_IPC_NEW_REFERENCE_EXT or ..._NEWER_...
};

// A value that may be absent; an absent member is left out of the tuple it belongs to.
template <typename T>
class Optional {
public:
    Optional() : m_isset(false), m_val() {}
    Optional(const Optional&) = default;

    Optional& operator=(const T& v)
    {
        m_val = v;
        m_isset = true;
        return *this;
    }
    // An absent source leaves the target as it was.
    Optional& operator=(const Optional& o)
    {
        if (o.m_isset) {
            m_val = o.m_val;
            m_isset = true;
        }
        return *this;
    }

    T* operator->() { return &m_val; }
    const T* operator->() const { return &m_val; }
    operator const T&() const { return m_val; }
    bool IsPresent() const { return m_isset; }

    bool m_isset;
    T m_val;
};

// A command's answer: a status atom and maybe a value, written {Status, Value} when the value
// is present and as the bare status atom otherwise.
template <typename T>
class IPCResponse {
public:
    explicit IPCResponse(const atom_string& status) : m_status(status) {}

    atom_string m_status;
    Optional<T> m_value;
};
