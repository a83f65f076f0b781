/*
 * Builds the inputs for the salvor benchmarks from text found on the system: the licence files and
 * Python's test sources, with generated prose standing in when they are empty. realText repeats
 * that seed text to an exact length. DamagedCorpus compresses three texts twice, once with the
 * gzip tool and once with the fixtures' member writer, and writes ten variants of each compressed
 * file: healthy, or truncated, with a byte flipped, or with a zeroed hole at three positions each.
 * Every variant records a pointer to its source text in m_texts, which is reserved first so that
 * those pointers stay valid.
 */
#include "bench/salvor/BenchCorpus.h"

#include "bench/common/ExternalTool.h"
#include "ports/salvor/tests/GzipFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace salvor_bench {

using bench_common::runCapture;

namespace {

std::vector<fs::path> sortedFiles(const fs::path& dir, const std::string& prefix,
                                  const std::string& suffix)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 tests for a prefix. Symbolic links are excluded, and an empty
        // prefix and suffix accept every regular file.
        if (entry.is_regular_file() && !entry.is_symlink() && name.rfind(prefix, 0) == 0 &&
            name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            out.push_back(entry.path());
        }
    }
    // Sorting fixes the order of concatenation, so the texts come out the same on every run.
    std::sort(out.begin(), out.end());
    return out;
}

// Whole files are appended until the limit is reached, and the last one is cut back, so the result
// is at most `limit` bytes.
std::string concatFiles(const std::vector<fs::path>& files, std::size_t limit)
{
    std::string out;
    for (const fs::path& p : files) {
        if (out.size() >= limit)
            break;
        out += readFile(p.string());
    }
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::string licences()
{
    return concatFiles(sortedFiles("/usr/share/common-licenses", "", ""), 1 << 30);
}

std::string pythonSources(std::size_t limit)
{
    return concatFiles(sortedFiles("/usr/lib/python3.11/test", "test_", ".py"), limit);
}

std::string orProse(std::string text, std::size_t size)
{
    // An empty text, from a missing file or folder, is replaced by generated prose of `size`
    // bytes.
    return text.empty() ? salvor_fixtures::proseText(size) : text;
}

std::string damaged(const std::string& gz, Damage d, double where)
{
    std::string out = gz;
    // The offset is a fraction of the compressed size but never less than 20, which keeps the gzip
    // header intact: 0.3 of 5000 bytes gives 1500, while 0.3 of 40 bytes gives 20.
    const std::size_t at = std::max<std::size_t>(20, static_cast<std::size_t>(gz.size() * where));
    switch (d) {
    case Damage::None:
        break;
    case Damage::Truncated:
        out.resize(at);
        break;
    case Damage::Flipped:
        // XOR with 0x5a changes four bits of that one byte.
        out[at] = static_cast<char>(out[at] ^ 0x5a);
        break;
    case Damage::Hole:
        // Up to 1000 bytes are zeroed, clipped at the end of the data.
        std::fill(out.begin() + at, out.begin() + std::min(at + 1000, out.size()), 0);
        break;
    }
    return out;
}

}  // namespace

std::string realText(std::size_t size)
{
    // The seed is the licences followed by at most min(size, 64 MiB) of Python tests, or 1 MiB of
    // prose if both are empty.
    const std::string seed =
        orProse(licences() + pythonSources(std::min<std::size_t>(size, 64 << 20)), 1 << 20);
    std::string text;
    text.reserve(size);
    // Whole copies of the seed are appended, then a partial one, so the length is exactly `size`.
    while (text.size() < size)
        text.append(seed, 0, std::min(seed.size(), size - text.size()));
    return text;
}

void gzipWithTool(const std::string& text, const std::string& path)
{
    const std::string plain = path + ".txt";
    writeFile(plain, text);
    bool ok = false;
    // -n leaves the name and time out of the header, so the output depends only on the text. -c
    // sends it to standard output, which is captured.
    writeFile(path, runCapture({"gzip", "-6", "-n", "-c", plain}, &ok));
    // The plain copy is removed before any failure is thrown.
    fs::remove(plain);
    if (!ok)
        throw std::runtime_error("gzip failed on " + plain);
}

DamagedCorpus::DamagedCorpus(const TempDir& dir)
{
    // The reservation of three keeps every CorpusFile's pointer into m_texts valid as the texts
    // are added.
    m_texts.reserve(3);
    m_texts.push_back(orProse(readFile("/usr/share/common-licenses/GPL-3"), 35000));
    m_texts.push_back(orProse(licences(), 270000));
    m_texts.push_back(orProse(pythonSources(1 << 20), 1 << 20));
    const char* names[] = {"gpl3", "licences", "python"};
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        const std::string& text = m_texts[i];
        const std::string gzPath = dir.file(std::string(names[i]) + ".gzip");
        gzipWithTool(text, gzPath);
        addVariants(dir, names[i], i, "gzip", readFile(gzPath));
        // The same text is also compressed by the test fixtures' own gzip writer, giving a second
        // family of variants.
        addVariants(dir, names[i], i, "flushed",
                    salvor_fixtures::asString(salvor_fixtures::gzipMember(
                        text, salvor_fixtures::gzipFixedHeader(0), 6, 16384)));
    }
}

void DamagedCorpus::addVariants(const TempDir& dir, const std::string& textName,
                                std::size_t textIndex, const std::string& compressedName,
                                const std::string& compressed)
{
    struct Variant {
        Damage damage;
        double where;
    };
    const Variant variants[] = {{Damage::None, 0},        {Damage::Truncated, 0.3},
                                {Damage::Truncated, 0.6}, {Damage::Truncated, 0.9},
                                {Damage::Flipped, 0.2},   {Damage::Flipped, 0.5},
                                {Damage::Flipped, 0.8},   {Damage::Hole, 0.2},
                                {Damage::Hole, 0.5},      {Damage::Hole, 0.8}};
    const std::string* original = &m_texts[textIndex];
    for (const Variant& v : variants) {
        std::string name = textName + "." + compressedName + "." + damageName(v.damage);
        // The position appears as a percentage, for example "gpl3.gzip.cut30" for a cut at 0.3.
        if (v.damage != Damage::None)
            name += std::to_string(static_cast<int>(v.where * 100));
        const std::string path = dir.file(name + ".gz");
        writeFile(path, damaged(compressed, v.damage, v.where));
        m_files.push_back(CorpusFile{name, path, original, v.damage});
    }
}

const char* damageName(Damage d)
{
    switch (d) {
    case Damage::None:
        return "healthy";
    case Damage::Truncated:
        return "cut";
    case Damage::Flipped:
        return "flip";
    case Damage::Hole:
        return "hole";
    }
    // Only reached for a value outside the four listed enumerators.
    return "";
}

}  // namespace salvor_bench
