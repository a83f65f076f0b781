/*
 * Builds benchmark inputs once per process and drives one Erlang node per measurement. Texts are
 * generated and memoised by kind and size, then written once into a shared scratch folder whose
 * paths are memoised as well. run_node formats an Erlang call that names the library, the text
 * file and a word list file, and returns the values the evaluator parses back.
 */
#include "bench/wordform/node_runs.h"

#include "bench/common/ScratchFiles.h"
#include "bench/common/erl_eval.h"
#include "bench/wordform/corpus.h"

#include <sstream>

namespace wordform_bench {
namespace {

const bench_common::TempDir& scratch_dir()
{
    // A function-local static, so the folder is created on the first call and every later file_of
    // call reuses it.
    static const bench_common::TempDir dir("wordform_bench");
    return dir;
}

}  // namespace

const std::string& text_of(text_kind kind, size_t mib)
{
    static std::map<std::pair<int, size_t>, std::string> cache;
    std::string& t = cache[{kind, mib}];
    // An empty slot means the text has not been generated yet; mib << 20 turns MiB into bytes, so
    // 2 gives 2097152.
    if (t.empty())
        t = kind == html ? html_text(mib << 20) : japanese_text(mib << 20);
    return t;
}

std::string file_of(const std::string& name, const std::string& bytes)
{
    const std::string path = scratch_dir().file(name);
    bench_common::writeFile(path, bytes);
    return path;
}

const std::string& text_file_of(text_kind kind, size_t mib)
{
    static std::map<std::pair<int, size_t>, std::string> cache;
    std::string& path = cache[{kind, mib}];
    if (path.empty())
        path =
            file_of("text_" + std::to_string(kind) + "_" + std::to_string(mib), text_of(kind, mib));
    return path;
}

std::map<std::string, double> run_node(const std::string& nif, const std::string& text_file,
                                       int categories, int rounds, bool jp)
{
    static std::string extra_file;
    // The word list file is written on the first call only, and every later node reuses its path.
    if (extra_file.empty()) {
        std::string extra;
        for (const std::string& w : japanese_words())
            extra += w + "\n";
        extra_file = file_of("extra_words", extra);
    }
    std::ostringstream call;
    call << "wordform_nif_bench:run(\"" << nif << "\", \"" << text_file << "\", \"" << extra_file
         << "\", " << categories << ", " << rounds << ", " << (jp ? 1 : 0) << ")";
    return bench_common::erl_eval_values(ERL_EXECUTABLE, WORDFORM_ERL_PATHS, call.str());
}

}  // namespace wordform_bench
