#pragma once
// The files of the salvage benchmark, made at run time in a temporary folder from text that
// is on the machine anyway.

#include <string>
#include <vector>

#include "bench/common/ScratchFiles.h"

namespace salvor_bench {

using bench_common::readFile;
using bench_common::TempDir;
using bench_common::writeFile;

// `size` bytes of real text: the machine's licence texts and Python's test sources,
// repeated as needed.
std::string realText(std::size_t size);

// Compresses `text` with the gzip program (-6 -n) into `path`.
void gzipWithTool(const std::string& text, const std::string& path);

enum class Damage { None, Truncated, Flipped, Hole };

struct CorpusFile {
    std::string name;
    std::string path;
    const std::string* original;
    Damage damage;
};

// Each text, compressed by gzip and by a streaming compressor (a sync flush every 16 KiB,
// as an HTTP server sends it), healthy and damaged: cut at 30/60/90 %, one byte flipped
// and a 1000-byte hole of zeros at 20/50/80 % of the compressed bytes.
class DamagedCorpus {
public:
    explicit DamagedCorpus(const TempDir& dir);
    const std::vector<CorpusFile>& files() const { return m_files; }

private:
    void addVariants(const TempDir& dir, const std::string& textName, std::size_t textIndex,
                     const std::string& compressedName, const std::string& compressed);

    std::vector<std::string> m_texts;  // reserved up front: files point into it
    std::vector<CorpusFile> m_files;
};

const char* damageName(Damage d);

}  // namespace salvor_bench
