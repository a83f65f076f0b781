/*
 * Scores each word of a scan against every category's dictionary of Bloom-filter levels, and
 * follows in-page charset declarations. Per category, CProcCategory::process works through
 * resumable stages kept in word_progress (phrases, levels, measure, copy), so a spent budget stops
 * it mid-category and the next call goes on. process_whole does the same work in one go when the
 * meter says it fits. CProcCategories::process either scores a finished word over all categories
 * or feeds a tag token to the declaration machine. Either way, it resets the hash and the word
 * only once that work is complete.
 */
#include "nif/wordform/src/scoring.h"

#include <algorithm>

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
// Above machine_end, so once a declaration is applied the machine takes no further steps for the
// rest of the scan.
constexpr int machine_applied = 1000;
// Reached from states 1, 6 and 11 through to_value; the value is taken when a token of kind 2
// arrives.
constexpr int value_state = 7;

}  // namespace

// Members are initialized in declaration order: threshold reads d before the move, and first_level
// and the cached level array read dict after it. With a prefix level, level 0 only starts phrase
// candidates and carries no weight.
CProcCategory::CProcCategory(const guid_t& g, std::shared_ptr<const dict_t> d, int32_t priority)
    : guid(g), threshold(d->threshold_for(priority)), dict(std::move(d)),
      first_level(dict->has_prefix_level() ? 1 : 0), m_levels(dict->lvl.data()),
      m_level_count(dict->lvl.size())
{
}

bool CProcCategory::process(uint64_t hash, ProcContext& ctx, work_meter& work, word_progress& p,
                            bool& unmatched)
{
    using stage = word_progress::stage;
    const std::vector<dict_bloom_field_t>& levels = dict->lvl;
    if (p.at == stage::start) {
        const size_t units = ctx.word.size();
        // The whole word is done at once when the probes plus measuring and copying fit the slice.
        // For example, 100 units give hit_work 7, so the meter must fit most_work() plus 14.
        if (units <= ProcContext::hit_units_at_once &&
            work.fits(most_work() + 2 * ProcContext::hit_work(units))) {
            unmatched = process_whole(hash, ctx, work);
            return true;
        }
        work.add(1);
        // A category already matched needs no probing; only its unmatched flag is reported.
        if (is_matched()) {
            unmatched = false;
            return true;
        }
        // A prefix word first probes the older candidates from level 1, then becomes a candidate
        // itself; any other word ends every open phrase.
        if (first_level == 1 && levels[0].is_contain(hash)) {
            p.at = stage::phrases;
            p.level = 1;
        } else {
            phrase_states.clear();
            p.at = stage::levels;
            p.level = first_level;
        }
    }
    if (p.at == stage::phrases) {
        if (!probe_phrases(p, work))
            return false;
        add_candidate(hash);
        p.at = stage::levels;
        p.level = first_level;
    }
    if (p.at == stage::levels) {
        if (!probe_levels(hash, p, work))
            return false;
        p.at = p.hit ? stage::measure : stage::done;
    }
    if (p.at == stage::measure) {
        if (!ctx.measure_word(work))
            return false;
        // begin_hit false means Words is closed, but the score gathered by the probes still
        // counts.
        p.at = ctx.begin_hit() ? stage::copy : stage::done;
    }
    if (p.at == stage::copy && !copy_hit(ctx, p, work))
        return false;
    p.at = stage::done;
    // True while the category has not yet reached its threshold.
    unmatched = score < threshold;
    return true;
}

bool CProcCategory::process_whole(uint64_t hash, ProcContext& ctx, work_meter& work)
{
    if (is_matched()) {
        work.add(1);
        return false;
    }
    const dict_bloom_field_t* const levels = m_levels;
    const size_t count = m_level_count;
    bool hit = false;
    // One probe of the prefix level plus one per level from first_level on. For example, 5 levels
    // with a prefix level and 3 candidates give 5 + 3 * 4 = 17.
    size_t probes = 1 + count - first_level;
    if (first_level == 1 && levels[0].is_contain(hash)) {
        for (uint64_t candidate : phrase_states)
            hit = probe_all(candidate, levels + 1, levels + count) || hit;
        probes += phrase_states.size() * (count - 1);
        add_candidate(hash);
    } else {
        phrase_states.clear();
    }
    hit = probe_all(hash, levels + first_level, levels + count) || hit;
    work.add(probes);
    // The word is measured only on a hit, and copied only when begin_hit took room for it.
    if (hit && ctx.measure_word(work) && ctx.begin_hit()) {
        ctx.matched.append(ctx.word, 0, ctx.word.size());
        work.add(ProcContext::hit_work(ctx.word.size()));
    }
    return score < threshold;
}

// Every candidate against every weighted level, oldest candidate first.
bool CProcCategory::probe_phrases(word_progress& p, work_meter& work)
{
    // p.state survives a resumption; each new candidate begins again at level 1.
    for (; p.state < phrase_states.size(); ++p.state, p.level = 1)
        if (!probe_levels(phrase_states[p.state], p, work))
            return false;
    return true;
}

// The levels from p.level on against `hash`.
bool CProcCategory::probe_levels(uint64_t hash, word_progress& p, work_meter& work)
{
    const std::vector<dict_bloom_field_t>& levels = dict->lvl;
    while (p.level < levels.size()) {
        // p.level moves past the level before it is probed, so a resumed call never scores the
        // same level twice.
        const dict_bloom_field_t& level = levels[p.level++];
        if (level.is_contain(hash)) {
            score += level.weight;
            p.hit = true;
        }
        work.add(1);
        if (work.spent())
            return false;
    }
    return true;
}

// A prefix word starts a candidate; a long run of them starts the list afresh.
void CProcCategory::add_candidate(uint64_t hash)
{
    // The list holds at most max_phrase_states + 1 candidates before it starts afresh.
    if (phrase_states.size() > max_phrase_states)
        phrase_states.clear();
    phrase_states.push_back(hash);
}

// The word's units after the blank begin_hit added, a few thousand at a time.
bool CProcCategory::copy_hit(ProcContext& ctx, word_progress& p, work_meter& work)
{
    while (p.copied < ctx.word.size()) {
        // For example, a word of 40000 units goes in pieces of 16384, 16384 and 7232, each costing
        // hit_work of its size.
        const size_t n = std::min(ProcContext::hit_units_at_once, ctx.word.size() - p.copied);
        ctx.matched.append(ctx.word, p.copied, n);
        p.copied += n;
        work.add(ProcContext::hit_work(n));
        // No question follows the last piece, so a finished copy completes even on a spent budget.
        if (p.copied < ctx.word.size() && work.spent())
            return false;
    }
    return true;
}

// The candidates of every open category, in one go when that fits before the next question.
bool CProcCategories::move_open(char16_t ch, work_meter& work)
{
    // When the move does not fit, it goes on category by category through m_hashing and m_next.
    if (!work.fits(m_move_work)) {
        m_hashing = true;
        m_next = 0;
        return move_phrases(ch, work);
    }
    for (size_t i : m_open)
        categories[i].process_hash(0, ch);
    work.add(m_move_work);
    return true;
}

bool CProcCategories::move_phrases(char16_t ch, work_meter& work)
{
    for (; m_next < m_open.size();) {
        CProcCategory& category = categories[m_open[m_next++]];
        category.process_hash(0, ch);
        // One unit of work for the category and one for each of its candidates.
        work.add(1 + category.phrase_states.size());
        if (m_next < m_open.size() && work.spent())
            return false;
    }
    m_hashing = false;
    return true;
}

bool CProcCategories::process(int kind, size_t pos, ProcContext& ctx, work_meter& work,
                              bool& unmatched)
{
    if (kind == 0) {
        // The one-go path is taken only when no per-category scoring is already under way for this
        // word.
        if (!m_scoring && whole_word_fits(ctx, work))
            score_whole_word(ctx, work);
        else if (!score_word(ctx, work))
            return false;
        unmatched = m_unmatched;
    } else {
        work.add(1);
        unmatched = true;
        // A sniff of 0 ends any following of in-page declarations.
        if (ctx.sniff != 0 && state < machine_end)
            declaration_step(kind, pos, ctx);
    }
    // Reached only after the work for this token finished; a false return above keeps the hash and
    // the word for the next call.
    hash = fnv_basis;
    ctx.end_word();
    return true;
}

// Every category in order, all of them; the ones left with phrase candidates are noted for the
// characters of the next word.
bool CProcCategories::score_word(ProcContext& ctx, work_meter& work)
{
    if (!m_scoring) {
        m_scoring = true;
        m_next = 0;
        m_prefetched = 0;
        m_progress = word_progress();
        start_word();
    }
    // Walked with an iterator: indexing a deque costs a division at every category.
    const size_t count = categories.size();
    auto category = categories.begin() + std::ptrdiff_t(m_next);
    for (; m_next < count; ++category) {
        // Reaching the last prefetched category starts loading the next batch.
        if (m_next == m_prefetched)
            prefetch_from(m_next, category, work);
        bool unmatched = false;
        if (!category->process(hash, ctx, work, m_progress, unmatched))
            return false;
        m_unmatched = m_unmatched || unmatched;
        scored(*category, m_next);
        m_progress = word_progress();
        // No question after the last category, so a finished word always completes.
        if (++m_next < count && work.spent())
            return false;
    }
    m_scoring = false;
    return true;
}

void CProcCategories::score_whole_word(ProcContext& ctx, work_meter& work)
{
    size_t levels = 0;
    for (const CProcCategory& category : categories)
        levels += category.prefetch(hash, SIZE_MAX);
    start_word();
    for (CProcCategory& category : categories) {
        m_unmatched = category.process_whole(hash, ctx, work) || m_unmatched;
        scored(category, m_scored);  // its index: the categories scored before it
    }
    // The work is charged afterwards: the levels prefetched plus the categories scored.
    work.add(levels + m_scored);
}

// The levels of the next few categories start loading together, so that their probes wait for
// memory at the same time rather than one after another.
void CProcCategories::prefetch_from(size_t first, category_list::const_iterator category,
                                    work_meter& work)
{
    constexpr size_t most_ahead = 256;  // levels, and categories (matched ones have none)
    // At most 256 categories ahead. The loop also stops once 256 levels are loading, since each
    // prefetch is given only what remains of that bound.
    const size_t end = first + std::min(most_ahead, categories.size() - first);
    size_t levels = 0;
    for (m_prefetched = first; m_prefetched < end && levels < most_ahead;
         ++m_prefetched, ++category)
        levels += category->prefetch(hash, most_ahead - levels);
    work.add(levels + (m_prefetched - first));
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
        // meta leads to the HTML branch, xml to the XML one; any other word leaves the machine at
        // 0.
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
        // Tokens inside the value are passed over; the value is the caller's bytes from
        // value_start up to the tag end.
        if (kind == 2)
            apply_declaration(pos, ctx);
        break;
    case 10:
        // Both XML states wait, skipping other words, for the word they need.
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
    // The raw bytes are cut to a name by declared_charset before the decoding changes.
    ctx.change_codepage(declared_charset(ctx.text_bytes(value_start, pos)), false);
}

size_t CProcCategories::get_matched(std::vector<guid_t>& out, size_t first, size_t count) const
{
    // first is clamped to the size, so a first past the end yields an empty range. For example,
    // 100 categories with first 96 and count 64 give end 100.
    const size_t end =
        first + std::min(count, categories.size() - std::min(first, categories.size()));
    for (size_t i = first; i < end; ++i)
        if (categories[i].is_matched())
            out.push_back(categories[i].guid);
    // The caller resumes from the returned end.
    return end;
}

std::string declared_charset(const std::string& value)
{
    const size_t quote = value.find('"');
    if (quote == std::string::npos)
        return value;
    // A quote at index 0 or 1 opens the name. For example, ="utf-8" gives utf-8, and without a
    // closing quote the rest is taken.
    if (quote <= 1) {
        const size_t close = value.find('"', quote + 1);
        return value.substr(quote + 1,
                            close == std::string::npos ? std::string::npos : close - quote - 1);
    }
    // A later quote closes the name: the text before it, after its first '='. For example, =utf-8"
    // gives utf-8.
    const std::string before = value.substr(0, quote);
    const size_t equals = before.find('=');
    return equals == std::string::npos ? before : before.substr(equals + 1);
}

}  // namespace wordform
