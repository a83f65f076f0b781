// Tree files: little-endian, a 28-byte header, 512 bytes of symbol codes, the cells, the
// pattern words, the output words and the fragment count.
#include <sys/stat.h>

#include <cstring>

#include "Common/files/FileDescriptor.h"
#include "pattern/AcismError.h"
#include "pattern/acism.h"
#include "pattern/file_handle.h"
#include "pattern/tree_file_check.h"

namespace pattern {

namespace {

// The header is seven 32-bit words: magic, version, cell count, pattern word count, output word
// count, fragment count and the match-all flag; 256 two-byte symbol codes follow, then 8 bytes per
// cell.
constexpr std::size_t kHeaderBytes = 28;
constexpr std::size_t kCodeBytes = 512;
constexpr std::size_t kCellBytes = 8;

// Least significant byte first whatever the host's byte order, so the file layout does not depend
// on the machine that wrote it.
void put_u16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t get_u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get_u32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Buffers little-endian values and writes them in large blocks.
class le_writer {
public:
    explicit le_writer(std::FILE* f) : f_(f) { buf_.reserve(kBlock); }
    void u16(std::uint16_t v) { put_u16(room(2), v); }
    void u32(std::uint32_t v) { put_u32(room(4), v); }
    void words(const std::vector<std::uint32_t>& w)
    {
        for (std::uint32_t v : w)
            u32(v);
    }
    void flush()
    {
        // A short write, such as on a full disk, raises AcismFileIO; the buffer is cleared only
        // after a complete write.
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            throw AcismFileIO();
        buf_.clear();
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    // Flushes before the buffer would pass 64 KiB, then grows it by n and returns the n new bytes;
    // since no value is wider than 4 bytes, the buffer never exceeds kBlock.
    unsigned char* room(std::size_t n)
    {
        if (buf_.size() + n > kBlock)
            flush();
        buf_.resize(buf_.size() + n);
        return buf_.data() + buf_.size() - n;
    }
    std::FILE* f_;
    std::vector<unsigned char> buf_;
};

// Reads little-endian values in blocks with pread; a short read (a file that ended early or
// shrank meanwhile) is a broken file.
class le_reader {
public:
    explicit le_reader(const Utils::Files::FileDescriptor& fd) : fd_(fd) {}
    void bytes(unsigned char* out, std::size_t n)
    {
        // Reads at the tracked offset rather than a shared file position; offset_ moves only after
        // all n bytes arrived, and an error (negative) or fewer bytes both throw.
        const long long got = fd_.readAt(out, n, offset_);
        if (got < 0 || static_cast<std::size_t>(got) != n)
            throw AcismFileIO();
        offset_ += n;
    }
    std::uint32_t u32()
    {
        unsigned char b[4];
        bytes(b, 4);
        return get_u32(b);
    }
    void words(std::uint32_t* out, std::size_t n)
    {
        constexpr std::size_t kChunk = 1024;  // 4 KiB: jobs run on small stacks
        unsigned char block[4 * kChunk];
        while (n > 0) {
            const std::size_t take = n < kChunk ? n : kChunk;
            bytes(block, 4 * take);
            for (std::size_t i = 0; i < take; ++i)
                out[i] = get_u32(block + 4 * i);
            out += take;
            n -= take;
        }
    }
    void cells(acism_state* out, std::size_t n)
    {
        constexpr std::size_t kChunk = 512;  // 4 KiB: jobs run on small stacks
        unsigned char block[kCellBytes * kChunk];
        while (n > 0) {
            const std::size_t take = n < kChunk ? n : kChunk;
            bytes(block, kCellBytes * take);
            for (std::size_t i = 0; i < take; ++i) {
                const unsigned char* p = block + kCellBytes * i;
                out[i] =
                    acism_state{static_cast<std::uint16_t>(get_u16(p) & 0x1ff), 0, get_u32(p + 4)};
            }
            out += take;
            n -= take;
        }
    }

private:
    const Utils::Files::FileDescriptor& fd_;
    std::uint64_t offset_ = 0;
};

}  // namespace

void acism::save(const std::string& path) const
{
    // A path with an embedded NUL would be cut short by c_str() and name a different file, so it
    // is refused; load() does the same.
    if (path.find('\0') != std::string::npos)
        throw AcismFileOpen(path);
    file_handle f(path.c_str(), "wb");
    if (!f)
        throw AcismFileOpen(path);
    le_writer out(f.get());
    // These seven words are the 28-byte header load() checks; fragments_ is written here and again
    // as the last word, and load() takes it from the last word.
    out.u32(kTreeMagic);
    out.u32(kTreeVersion);
    out.u32(static_cast<std::uint32_t>(cell_count_));
    out.u32(static_cast<std::uint32_t>(pattern_words_.size()));
    out.u32(static_cast<std::uint32_t>(output_words_.size()));
    out.u32(fragments_);
    out.u32(match_all_ ? 1 : 0);
    for (unsigned short c : codes_)
        out.u16(c);
    for (std::size_t i = 0; i < cell_count_; ++i) {
        out.u16(cells_[i].code);
        // Two zero bytes keep each cell at 8 bytes.
        out.u16(0);
        out.u32(cells_[i].value);
    }
    out.words(pattern_words_);
    out.words(output_words_);
    out.u32(fragments_);
    out.flush();
    // The close is checked because buffered data may fail to reach the file only at fclose.
    if (!f.close())
        throw AcismFileIO();
}

void acism::load(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        throw AcismFileOpen(path);
    // Opened without blocking and taken only when regular: a FIFO without a writer would hold
    // the loading thread for good, a device would never end.
    struct stat info;
    // The same call fills info, whose size feeds the length check below.
    const Utils::Files::FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    if (!fd.valid())
        throw AcismFileOpen(path);
    le_reader in(fd);
    unsigned char header[kHeaderBytes];
    in.bytes(header, sizeof header);
    if (get_u32(header) != kTreeMagic)
        throw AcismInvalid();
    // A known magic with another version gets its own error naming the version this code reads.
    if (get_u32(header + 4) != kTreeVersion)
        throw AcismVersion(kTreeVersion);
    const std::uint64_t s = get_u32(header + 8);
    const std::uint64_t p = get_u32(header + 12);
    const std::uint64_t o = get_u32(header + 16);
    const bool match_all = get_u32(header + 24) != 0;
    // Sizes come from the file: nothing is allocated before the file is known to hold them.
    const std::uint64_t file_size = static_cast<std::uint64_t>(info.st_size);
    // s, p and o are each below 2^32, so the sum stays far under 2^64. Example: 1000 cells, 10
    // pattern words and 20 output words need at least 28 + 512 + 8000 + 40 + 80 + 4 = 8664 bytes.
    if (file_size < kHeaderBytes + kCodeBytes + kCellBytes * s + 4 * p + 4 * o + 4)
        throw AcismFileIO();

    // Everything is read into a separate object and moved in only at the end, so a throw anywhere
    // leaves this matcher as it was.
    acism loaded;
    unsigned char code_bytes[kCodeBytes];
    in.bytes(code_bytes, kCodeBytes);
    for (std::size_t i = 0; i < 256; ++i)
        loaded.codes_[i] = get_u16(code_bytes + 2 * i);
    // kProbeMargin default cells follow the s cells read; cell_count_ records only s, and save()
    // writes only those.
    loaded.cells_.assign(s + kProbeMargin, acism_state{});
    loaded.cell_count_ = s;
    in.cells(loaded.cells_.data(), s);
    loaded.pattern_words_.resize(p);
    in.words(loaded.pattern_words_.data(), p);
    loaded.output_words_.resize(o);
    in.words(loaded.output_words_.data(), o);
    loaded.fragments_ = in.u32();
    loaded.match_all_ = match_all;

    // validate_tree runs only after every field is read; if it or link_chains throws, the move
    // below is skipped.
    loaded.link_chains(validate_tree(loaded));
    *this = std::move(loaded);
}

}  // namespace pattern
