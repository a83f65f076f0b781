// Mailboxes per second read from address lists: ours (rfc5322::address_list_object) beside
// GMime's internet_address_list_parse, on the same strings in the same binary.
#include "mime/addresses/rfc5322.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <string>

namespace {

const std::string kShort = "j@x.org";
const std::string kLong =
    "\"Johnathan Quincy Smithington-Worthington III\" "
    "<johnathan.quincy.smithington-worthington@mail.subdomain.example-corporation.com>";
const std::string kEncoded = "=?UTF-8?B?SsO2cmcgTcO8bGxlci1Mw7xkZW5zY2hlaWQ=?= <joerg@x.org>";
const std::string kCommented = "John (the boss) Smith (CEO) <j@x.org> (work address)";

std::string recipients(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ", ";
        list += (i % 3 == 0 ? "\"Recipient, No " : "Recipient No ") + std::to_string(i) +
                (i % 3 == 0 ? "\"" : "") + " <user" + std::to_string(i) + "@example.org>";
    }
    return list;
}

void ours(benchmark::State& state, const std::string& text)
{
    size_t boxes = 0;
    for (auto _ : state) {
        // A fresh group set per iteration, so parses do not pile up in one object.
        rfc5322::MailGroups groups;
        rfc5322::address_list_object::parse(text, groups);
        // The mailbox count is summed over all iterations and reported as items, so the rate is
        // per mailbox, not per list.
        boxes += groups.getMailBoxCount();
        benchmark::DoNotOptimize(groups);
    }
    state.SetItemsProcessed(static_cast<int64_t>(boxes));
}

void gmime(benchmark::State& state, const std::string& text)
{
    // The static local runs g_mime_init once, on the first GMime case.
    static const bool initialised = (g_mime_init(), true);
    (void)initialised;
    GMimeParserOptions* options = g_mime_parser_options_get_default();
    size_t boxes = 0;
    for (auto _ : state) {
        InternetAddressList* list = internet_address_list_parse(options, text.c_str());
        // A list that fails to parse adds no mailboxes; each parsed list is released inside the
        // loop.
        if (list) {
            boxes += static_cast<size_t>(internet_address_list_length(list));
            g_object_unref(list);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(boxes));
}

void oursList(benchmark::State& state)
{
    ours(state, recipients(static_cast<int>(state.range(0))));
}
void gmimeList(benchmark::State& state)
{
    gmime(state, recipients(static_cast<int>(state.range(0))));
}

}  // namespace

// Each input is registered for both sides under the same case name, so results sit side by side.
BENCHMARK_CAPTURE(ours, short, kShort);
BENCHMARK_CAPTURE(gmime, short, kShort);
BENCHMARK_CAPTURE(ours, long, kLong);
BENCHMARK_CAPTURE(gmime, long, kLong);
BENCHMARK_CAPTURE(ours, encoded_word, kEncoded);
BENCHMARK_CAPTURE(gmime, encoded_word, kEncoded);
BENCHMARK_CAPTURE(ours, commented, kCommented);
BENCHMARK_CAPTURE(gmime, commented, kCommented);
// Linear in list length: the per-mailbox rate should hold from 10 to 1,000 recipients.
BENCHMARK(oursList)->Arg(10)->Arg(100)->Arg(1000);
// The list is built before timing starts, so building it is not measured.
BENCHMARK(gmimeList)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
