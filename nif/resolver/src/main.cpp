// resolver_nif: the one NIF "get_dns_list_nif" of the Erlang module "resolver_nif", which
// answers the machine's IPv4 DNS servers as {ok, [{A, B, C, D}, ...]} or {error, Text}.
#include "nif/resolver/src/dns_servers.h"

#include <erl_nif.h>

#include "Common/NifSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Read from the load_info term [{max_conf_bytes, N}] when the module loads the library.
size_t g_max_conf_bytes = resolver::default_max_conf_bytes;

ERL_NIF_TERM make_text(ErlNifEnv* env, std::string const& text)
{
    return enif_make_string_len(env, text.data(), text.size(), ERL_NIF_LATIN1);
}

ERL_NIF_TERM make_error(ErlNifEnv* env, std::string const& text)
{
    return enif_make_tuple2(env, enif_make_atom(env, "error"), make_text(env, text));
}

// RESOLVER_CONF names another configuration file (tests point it at their own). The
// runtime's environment is read under its own lock, since os:putenv may change it meanwhile.
// A value that does not fit is answered 1, but the size it needs is not reported (OTP 25 gives
// back the buffer's own size less one), so the buffer doubles until the value fits.
std::string conf_path()
{
    std::vector<char> value(256);
    for (;;) {
        size_t size = value.size();
        int const rc = enif_getenv("RESOLVER_CONF", value.data(), &size);
        if (rc == 0)
            return std::string(value.data(), size);
        if (rc < 0)
            return resolver::default_conf_path;
        value.resize(std::max(2 * value.size(), size + 2));
    }
}

ERL_NIF_TERM make_servers(ErlNifEnv* env, std::vector<resolver::ipv4_address> const& servers)
{
    std::vector<ERL_NIF_TERM> items;
    items.reserve(servers.size());
    for (auto const& a : servers)
        items.push_back(enif_make_tuple4(env, enif_make_uint(env, a[0]), enif_make_uint(env, a[1]),
                                         enif_make_uint(env, a[2]), enif_make_uint(env, a[3])));
    return enif_make_tuple2(
        env, enif_make_atom(env, "ok"),
        enif_make_list_from_array(env, items.data(), static_cast<unsigned>(items.size())));
}

ERL_NIF_TERM get_dns_list_nif(ErlNifEnv* env, int, const ERL_NIF_TERM[])
{
    try {
        resolver::dns_list_result const result =
            resolver::read_dns_servers(conf_path(), g_max_conf_bytes);
        if (!result.ok)
            return make_error(env, result.error);
        return make_servers(env, result.servers);
    } catch (std::bad_alloc const&) {
        return make_error(env, std::strerror(ENOMEM));
    } catch (...) {
        return make_error(env, "Unknown error");
    }
}

int on_load(ErlNifEnv* env, void**, ERL_NIF_TERM load_info)
{
    try {
        Utils::SettingsTable table;
        table.count("max_conf_bytes", 0, SIZE_MAX, resolver::default_max_conf_bytes,
                    [](uint64_t v) { g_max_conf_bytes = static_cast<size_t>(v); });
        Utils::readLoadInfo(table, env, load_info);
    } catch (...) {
        return 1;
    }
    return 0;
}

ErlNifFunc nif_funcs[] = {
    {"get_dns_list_nif", 0, get_dns_list_nif, 0},
};

}  // namespace

ERL_NIF_INIT(resolver_nif, nif_funcs, on_load, nullptr, nullptr, nullptr)
