#include "nif/wordform/src/scoring.h"

namespace wordform {
namespace {

// The words the declaration machine follows, by their hashes.
constexpr uint64_t meta_tag = fnv_ascii("meta");
constexpr uint64_t http_tag = fnv_ascii("http");
constexpr uint64_t equiv_tag = fnv_ascii("equiv");
constexpr uint64_t content_tag = fnv_ascii("content");
constexpr uint64_t type_tag = fnv_ascii("type");
constexpr uint64_t charset_tag = fnv_ascii("charset");
constexpr uint64_t xml_tag = fnv_ascii("xml");
constexpr uint64_t version_tag = fnv_ascii("version");
constexpr uint64_t encoding_tag = fnv_ascii("encoding");

// The machine runs while its state is below this; a declaration once applied ends it.
constexpr int machine_end = 12;
constexpr int machine_applied = 1000;
constexpr int value_state = 7;

}  // namespace

CProcCategory::CProcCategory(const guid_t& g, std::shared_ptr<const dict_t> d, int32_t priority)
    : guid(g), threshold(d->threshold_for(priority)), dict(std::move(d)), first_level(dict->has_prefix_level() ? 1 : 0)
{
}

bool CProcCategory::process(uint64_t hash, ProcContext& ctx, size_t& probes)
{
    if (is_matched())
        return false;
    const std::vector<dict_bloom_field_t>& levels = dict->lvl;
    bool hit = false;
    probes += levels.size();
    if (first_level == 1 && levels[0].is_contain(hash)) {
        probes += phrase_states.size() * (levels.size() - 1);
        for (uint64_t candidate : phrase_states) {
            for (size_t l = 1; l < levels.size(); ++l) {
                if (levels[l].is_contain(candidate)) {
                    score += levels[l].weight;
                    hit = true;
                }
            }
        }
        if (phrase_states.size() > max_phrase_states)
            phrase_states.clear();
        phrase_states.push_back(hash);
    } else {
        phrase_states.clear();
    }
    for (size_t l = first_level; l < levels.size(); ++l) {
        if (levels[l].is_contain(hash)) {
            score += levels[l].weight;
            hit = true;
        }
    }
    if (hit)
        ctx.add_hit();
    return score < threshold;
}

bool CProcCategories::process(int kind, size_t pos, ProcContext& ctx, size_t& probes)
{
    bool unmatched = true;
    if (kind == 0) {
        unmatched = false;
        size_t open = 0;
        for (const CProcCategory& category : categories)
            category.prefetch(hash);
        for (CProcCategory& category : categories) {
            if (category.process(hash, ctx, probes))
                unmatched = true;
            if (!category.phrase_states.empty() && !category.is_matched())
                ++open;
        }
        m_open_phrases = open;
    } else if (ctx.sniff != 0 && state < machine_end) {
        declaration_step(kind, pos, ctx);
    }
    hash = fnv_basis;
    ctx.end_word();
    return unmatched;
}

// meta [http equiv content type content | content] charset = value, or
// xml ... version ... encoding = value; the value ends with the tag.
void CProcCategories::declaration_step(int kind, size_t pos, ProcContext& ctx)
{
    auto to_value = [&] {
        state = value_state;
        value_start = pos;
    };
    switch (state) {
    case 0:
        state = hash == meta_tag ? 1 : hash == xml_tag ? 10 : 0;
        break;
    case 1:
        if (hash == http_tag)
            state = 2;
        else if (hash == charset_tag)
            to_value();
        else
            state = hash == content_tag ? 6 : 0;
        break;
    case 2:
        state = hash == equiv_tag ? 3 : 0;
        break;
    case 3:
        state = hash == content_tag ? 4 : 0;
        break;
    case 4:
        state = hash == type_tag ? 5 : 0;
        break;
    case 5:
        state = hash == content_tag ? 6 : 0;
        break;
    case 6:
        if (hash == charset_tag)
            to_value();
        break;
    case value_state:
        if (kind == 2)
            apply_declaration(pos, ctx);
        break;
    case 10:
        if (hash == version_tag)
            state = 11;
        break;
    case 11:
        if (hash == encoding_tag)
            to_value();
        break;
    default:
        break;
    }
}

void CProcCategories::apply_declaration(size_t pos, ProcContext& ctx)
{
    state = machine_applied;
    ctx.change_codepage(declared_charset(ctx.text_bytes(value_start, pos)), false);
}

void CProcCategories::get_matched(std::vector<guid_t>& out) const
{
    for (const CProcCategory& category : categories)
        if (category.is_matched())
            out.push_back(category.guid);
}

std::string declared_charset(const std::string& value)
{
    const size_t quote = value.find('"');
    if (quote == std::string::npos)
        return value;
    if (quote <= 1) {
        const size_t close = value.find('"', quote + 1);
        return value.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
    }
    const std::string before = value.substr(0, quote);
    const size_t equals = before.find('=');
    return equals == std::string::npos ? before : before.substr(equals + 1);
}

}  // namespace wordform
