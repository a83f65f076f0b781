// Frames of the port programs' standard streams: a 4-byte big-endian length N, the version
// byte 131 and N - 1 term bytes. Reads and writes retry on EINTR and partial transfers.
#pragma once

#include <cstddef>
#include <vector>

#include "Common/codec/TermTail.h"

namespace erl_comm {

const unsigned char kVersionByte = 131;

// Reads exactly `length` bytes; `length` on success, 0 at end of input or on a read error.
int read_exact(int fd, unsigned char* buffer, size_t length);
// Writes exactly `length` bytes; `length` on success, 0 on a write error.
int write_exact(int fd, const unsigned char* buffer, size_t length);
// The frame length as a signed 32-bit number (2^31 and more read as negative), -1 when the
// four bytes do not arrive.
int read_len(int fd);
// Reads the version byte (not checked) and then the `length` - 1 term bytes into `term`.
// The buffer grows as bytes arrive, so a length that no bytes follow costs no memory.
// -1 when the version byte does not arrive, else the number of term bytes read (fewer than
// `length` - 1 when the input ended inside the frame).
int read_cmd(int fd, std::vector<unsigned char>& term, int length);
// One frame holding the term, written with a single writev (retried for what is left).
// False when the term is too long for a frame or the write failed.
bool write_cmd(int fd, const unsigned char* term, size_t length);
// The same for a frame whose bytes already begin with the version byte.
bool write_frame(int fd, const unsigned char* frame, size_t length);
// A frame of those bytes followed by the tail's, which go out in the tail's own pieces.
bool write_frame(int fd, const unsigned char* frame, size_t length, const ITermTail& tail);

}  // namespace erl_comm
