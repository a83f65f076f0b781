// Byte vectors of large requests, replies and arguments, kept for reuse after use (at most
// kKeptBytes in kKeptBuffers vectors, process-wide). Vectors smaller than kSmallest are left to
// the allocator: they come from its free lists anyway.
#pragma once

#include <cstddef>
#include <vector>

namespace Utils {

namespace ByteBuffers {

const size_t kSmallest = 64 * 1024;
const size_t kKeptBytes = 64u << 20;
const size_t kKeptBuffers = 16;

// An empty vector with room for at least `size` bytes: a kept one when one fits, else a new
// one (std::bad_alloc when memory runs out).
std::vector<unsigned char> take(size_t size);
// Gives a vector back: its bytes are dropped, its room kept while the cache has space.
void give(std::vector<unsigned char>&& buffer);
// Makes `buffer` hold a copy of `count` bytes; when it must grow, its new room is a kept
// vector where one fits (the old one is given back).
void assign(std::vector<unsigned char>& buffer, const unsigned char* bytes, size_t count);
// Grows `buffer` to room for at least `size` bytes the same way, keeping its bytes.
void reserve(std::vector<unsigned char>& buffer, size_t size);
// What is kept at the moment (tests and benchmarks).
size_t keptBytes();

}  // namespace ByteBuffers

}  // namespace Utils
