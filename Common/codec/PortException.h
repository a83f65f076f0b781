// The errors that command code throws; the request task answers them as {error, Atom, Text}.
// The codec throws them too (an atom the runtime would refuse), so they live at its level.
#pragma once

#include <exception>
#include <string>

class PortException : public std::exception {
public:
    PortException(const std::string& atom, const std::string& msg) : m_atom(atom), m_msg(msg) {}
    explicit PortException(const std::string& atom) : m_atom(atom) {}

    const char* what() const noexcept override { return m_msg.c_str(); }
    const std::string& msg() const { return m_msg; }
    const std::string& atom() const { return m_atom; }

private:
    std::string m_atom;
    std::string m_msg;
};

class BadArgPortException : public PortException {
public:
    explicit BadArgPortException(const std::string& text)
        : PortException("badarg", "Bad arg(s) - " + text)
    {
    }
};
