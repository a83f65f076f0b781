// The base of the framework's own exceptions and the one a refused try-lock throws.
#pragma once

#include <exception>
#include <string>

namespace core {

class BasicException : public std::exception {
public:
    BasicException() = default;
    ~BasicException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    virtual const char* name() const noexcept { return "core::BasicException"; }

protected:
    int m_code = 0;
    std::string m_message;
};

// Carries no text: the type alone says that a lock was held by another thread.
class TryMutexException : public BasicException {
public:
    TryMutexException() = default;
    ~TryMutexException() override = default;
};

}  // namespace core
