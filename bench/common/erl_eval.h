// The node half of a benchmark: runs `erl -noshell -pa <paths> -eval '<call>' -s init stop` and
// reads the "name=value" lines it prints (the timings the Erlang module took around its NIF
// calls).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace bench_common {

// `paths`: code paths separated by blanks. Empty when erl cannot be started.
inline std::map<std::string, double>
erl_eval_values(const std::string& erl, const std::string& paths, const std::string& call)
{
    std::ostringstream cmd;
    cmd << erl << " -noshell";
    std::istringstream each(paths);
    for (std::string p; each >> p;)
        cmd << " -pa " << p;
    cmd << " -eval '" << call << "' -s init stop 2>&1";
    std::map<std::string, double> values;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.str().c_str(), "r"), pclose);
    if (!pipe)
        return values;
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string s(line);
        auto eq = s.find('=');
        if (eq != std::string::npos)
            values[s.substr(0, eq)] = std::atof(s.c_str() + eq + 1);
    }
    return values;
}

}  // namespace bench_common
