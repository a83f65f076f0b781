// The one hash of the scanner: 64-bit FNV-1a over 16-bit units, each unit XORed in whole.
// Stored dictionaries depend on it bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wordform {

constexpr uint64_t fnv_basis = 0xcbf29ce484222325ULL;
constexpr uint64_t fnv_prime = 0x100000001b3ULL;

constexpr uint64_t fnv_step(uint64_t state, uint32_t value) { return (state ^ value) * fnv_prime; }

constexpr uint64_t fnv1a_64w(const char16_t* units, size_t count)
{
    uint64_t state = fnv_basis;
    for (size_t i = 0; i < count; ++i)
        state = fnv_step(state, units[i]);
    return state;
}

inline uint64_t fnv1a_64w(const std::u16string& text)
{
    return fnv1a_64w(text.data(), text.size());
}

// The same over the bytes of an ASCII literal, each byte taken as one unit: the keyword hashes.
constexpr uint64_t fnv_ascii(const char* text)
{
    uint64_t state = fnv_basis;
    for (; *text != '\0'; ++text)
        state = fnv_step(state, static_cast<unsigned char>(*text));
    return state;
}

}  // namespace wordform
