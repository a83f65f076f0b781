/*
 * Keeps one Bloom level's bits in a byte array and sets or tests them through the 64-bit FNV-1a
 * hash of a word, a UTF-16 text or a list of words. set_positions and is_contain both walk the
 * same k positions through visit_positions, so anything stored is found again by the matching
 * query. make, the class's operator new and the three-argument constructor work together so that a
 * small level's bytes sit in the same malloc block as the object. write_bytes, assign_bytes and
 * copy_from fill a level from stored or copied bytes.
 */
#include "nif/bloomset/src/bloom_dict.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The FNV-1a 64 offset basis and prime, used both for words and for combining word hashes.
constexpr uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr uint64_t fnv_prime = 0x100000001b3ULL;
// Bit b lives in byte b >> 3 under mask bit_mask[b & 7], so bit 0 is the lowest bit of byte 0;
// stored lists rely on this layout.
constexpr uint8_t bit_mask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

uint64_t fnv1a_64_value(uint8_t const* data, size_t len)
{
    uint64_t h = fnv_offset;
    for (size_t i = 0; i < len; ++i)
        h = (h ^ data[i]) * fnv_prime;
    return h;
}

// Folds each 64-bit hash in whole, FNV-1a style. The order matters, so the same words in another
// order generally give another hash. An empty list gives fnv_offset.
uint64_t combine(std::vector<uint64_t> const& hashes)
{
    uint64_t c = fnv_offset;
    for (uint64_t h : hashes)
        c = (c ^ h) * fnv_prime;
    return c;
}

// Calls visit(position) for each bit position of a hash until visit answers false; answers
// whether every call answered true. Positions are taken in 32-bit arithmetic against the
// modulus m, so a stored list reads back with the same bits; `at` must use m.
template <typename Visit>
bool visit_positions(hash_positions const& at, uint32_t m, int k, Visit visit)
{
    // Example: the low 32 bits give first 10 and the high 32 bits give step 3, with m 16 and k 7.
    // The positions visited are 10, 13, 0, 3, 6, 9 and 12.
    uint32_t p = at.first();
    uint32_t const step = at.step();
    if (!visit(p))
        return false;
    // A k of 1 or less visits only the first position; the 64-bit count keeps k - 1 from
    // overflowing.
    for (int64_t i = 0; i < int64_t(k) - 1; ++i) {
        p = (p + step) % m;
        if (!visit(p))
            return false;
    }
    return true;
}

}  // namespace

void fnv1a_64(uint8_t const* data, size_t len, uint8_t* hash)
{
    uint64_t h = fnv1a_64_value(data, len);
    for (int i = 0; i < 8; ++i)
        hash[i] = static_cast<uint8_t>(h >> (8 * i));
}

uint64_t fnv1a_64w(std::u16string const& text)
{
    uint64_t h = fnv_offset;
    for (char16_t unit : text)
        h = (h ^ static_cast<uint16_t>(unit)) * fnv_prime;
    return h;
}

uint64_t get_hash(char const* data, size_t len)
{
    return fnv1a_64_value(reinterpret_cast<uint8_t const*>(data), len);
}

uint64_t get_hash(std::string const& str) { return get_hash(str.data(), str.size()); }

uint32_t bit_modulus(size_t byte_count) { return static_cast<uint32_t>(byte_count * 8); }

// Example: 1000 bits and 100 elements give r = 10, and the product is about 7.6, which is
// truncated to 7.
unsigned bloom_filter_optimal_n_hash_functions(uint32_t filter_size, uint64_t n_elements)
{
    double r = static_cast<double>(filter_size) / static_cast<double>(n_elements);
    return static_cast<unsigned>(0.6931471805599453 * std::pow(3.8, 1.0 / (r + 4.2)) * r);
}

namespace {

// Callers pass byte counts as int; refusing a negative one here keeps it from turning into a huge
// size_t.
size_t checked_size(int size)
{
    if (size < 0)
        throw std::length_error("negative Bloom level size");
    return static_cast<size_t>(size);
}

}  // namespace

bloomset_dict_bloom_field_t::bloomset_dict_bloom_field_t(int weight, int size)
    : m_weight(weight), m_elem_count(0), m_hash_count(default_hash_count),
      m_data(checked_size(size))
{
    // Bit counts are kept in size_t; modulus() then narrows them to 32 bits as bit_modulus
    // describes.
    static_assert(sizeof(size_t) == 8, "bit counts of large levels need 64 bits");
    m_byte_count = m_data.size();
    m_ptr = m_data.data();
    m_data_size = m_byte_count * 8;
}

// The constructor used only by make. It hands m_data the address just past the object, which is
// where operator new(size, with_bytes) placed the extra bytes.
bloomset_dict_bloom_field_t::bloomset_dict_bloom_field_t(int weight, size_t size, with_bytes)
    : m_weight(weight), m_elem_count(0), m_hash_count(default_hash_count),
      m_data(size, reinterpret_cast<uint8_t*>(this + 1))
{
    m_byte_count = m_data.size();
    m_ptr = m_data.data();
    m_data_size = m_byte_count * 8;
}

std::unique_ptr<bloomset_dict_bloom_field_t> bloomset_dict_bloom_field_t::make(int weight, int size)
{
    size_t const bytes = checked_size(size);
    // Only levels below level_memory::mapped_from get their bytes in the object's own block;
    // larger ones are given no extra bytes here.
    size_t const shared = bytes < bloomset::level_memory::mapped_from ? bytes : 0;
    return std::unique_ptr<bloomset_dict_bloom_field_t>(
        new (with_bytes{shared}) bloomset_dict_bloom_field_t(weight, bytes, with_bytes{shared}));
}

// A plain new adds no bytes, but the block is still at least smallest_block bytes long.
void* bloomset_dict_bloom_field_t::operator new(size_t size)
{
    return operator new (size, with_bytes{0});
}

void* bloomset_dict_bloom_field_t::operator new(size_t size, with_bytes bytes)
{
    void* level = std::malloc(std::max(size + bytes.count, smallest_block));
    if (level == nullptr)
        throw std::bad_alloc();
    return level;
}

void bloomset_dict_bloom_field_t::operator delete(void* level) noexcept { std::free(level); }

// The language calls this delete only when the constructor throws after operator new(size,
// with_bytes) has succeeded.
void bloomset_dict_bloom_field_t::operator delete(void* level, with_bytes) noexcept
{
    std::free(level);
}

void bloomset_dict_bloom_field_t::set_positions(uint64_t hash)
{
    // A modulus of 0 means the level can hold nothing, so an insert still counts the element but
    // sets no bits.
    uint32_t const m = modulus();
    if (m == 0)
        return;
    hash_positions at(hash);
    at.use_modulus(m);
    visit_positions(at, m, m_hash_count, [this](uint32_t b) {
        // Example: bit 13 sets mask 0x20 in byte 1.
        m_ptr[b >> 3] |= bit_mask[b & 7];
        return true;
    });
}

void bloomset_dict_bloom_field_t::insert_hash(uint64_t hash)
{
    // Duplicates are counted again here; fbl_t checks presence first so that it does not count a
    // word twice.
    ++m_elem_count;
    set_positions(hash);
}

void bloomset_dict_bloom_field_t::insert(std::string const& str) { insert_hash(get_hash(str)); }

void bloomset_dict_bloom_field_t::insert(std::u16string const& wstr)
{
    ++m_elem_count;
    set_positions(fnv1a_64w(wstr));
}

void bloomset_dict_bloom_field_t::insert(std::vector<std::string> const& strs)
{
    // The words are counted as one element. A later query matches only through
    // is_contain(vector<uint64_t>) with the get_hash of each word, given in the same order.
    ++m_elem_count;
    std::vector<uint64_t> hashes;
    hashes.reserve(strs.size());
    for (auto const& s : strs)
        hashes.push_back(get_hash(s));
    set_positions(combine(hashes));
}

bool bloomset_dict_bloom_field_t::is_contain(uint64_t const& current) const
{
    hash_positions at(current);
    return is_contain(at);
}

bool bloomset_dict_bloom_field_t::is_contain(hash_positions& at) const
{
    uint32_t const m = modulus();
    if (m == 0)
        return false;
    // use_modulus reuses first and step when at was last used with this same m, so a chain of
    // equal-sized levels computes them once.
    at.use_modulus(m);
    uint8_t const* bits = m_ptr;
    // Stops at the first clear bit; the answer is true only if all k bits are set.
    return visit_positions(at, m, m_hash_count,
                           [bits](uint32_t b) { return (bits[b >> 3] & bit_mask[b & 7]) != 0; });
}

bool bloomset_dict_bloom_field_t::is_contain(std::string const& str) const
{
    return is_contain(get_hash(str));
}

bool bloomset_dict_bloom_field_t::is_contain(std::vector<uint64_t> const& hash) const
{
    return is_contain(combine(hash));
}

double bloomset_dict_bloom_field_t::false_positive_rate() const
{
    double const k = m_hash_count;
    double const n = static_cast<double>(m_elem_count);
    double const m = static_cast<double>(m_byte_count) * 8;
    // The estimate is (1 - e^(-kn/m))^k. Example: k 7, n 100 and m 1000 bits give about 0.0082.
    return std::pow(1.0 - std::pow(2.718281828459045, -k * n / m), k);
}

void bloomset_dict_bloom_field_t::assign_bytes(uint8_t const* from, size_t count)
{
    write_bytes(0, from, count);
}

void bloomset_dict_bloom_field_t::write_bytes(size_t offset, uint8_t const* from, size_t count)
{
    // An offset past the end writes nothing, and the count is clipped to the remaining bytes.
    if (offset >= m_byte_count)
        return;
    size_t const n = std::min(count, m_byte_count - offset);
    if (n == 0)
        return;
    // m_data is given the exact range before memcpy touches it.
    m_data.prepare_write(offset, n);
    std::memcpy(m_ptr + offset, from, n);
}

void bloomset_dict_bloom_field_t::copy_from(bloomset_dict_bloom_field_t const& from)
{
    // Copies at most this level's own byte count, then takes over the hash and element counts so
    // that probes and capacity checks behave as they do in from.
    assign_bytes(from.data(), from.byte_count());
    m_hash_count = from.m_hash_count;
    m_elem_count = from.m_elem_count;
}
