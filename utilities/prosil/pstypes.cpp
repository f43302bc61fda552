/*
 * Keeps tags in the order added in tags_, with each key's hash at the same position in hashes_.
 * slots_ is an open-addressing index with linear probing, mapping a hash to a tag position plus
 * one. add and add_scan lower-case the name into the reused key_ and call insert, which grows the
 * index before probing. find lower-cases into probe_, and clear empties the tags but keeps the
 * index size.
 */
#include "pstypes.h"

#include <algorithm>
#include <cstddef>

namespace prosil {

void lower_name_into(std::string_view name, std::string &out) {
    out.resize(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

std::string lower_name(std::string_view name) {
    std::string s;
    lower_name_into(name, s);
    return s;
}

namespace {

// FNV-1a, 64 bits.
uint64_t hash_of(std::string_view key) {
    uint64_t h = 0xcbf29ce484222325u;
    // The byte goes through unsigned char, so the hash of bytes above 127 does not depend on
    // whether char is signed.
    for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return h;
}

}  // namespace

size_t TagTable::slot_of(std::string_view key, uint64_t hash) const {
    // The mask works because the index size is always a power of two: grow starts it at 64 and
    // doubles it.
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t at = slots_[s];
        // Nothing is ever removed, so a probe chain has no gaps and the first empty slot ends the
        // search.
        if (at == 0) return s;
        if (hashes_[at - 1] == hash && tags_[at - 1].key == key) return s;
    }
}

void TagTable::grow() {
    // Rebuilding uses the stored hashes, so keys are not hashed again.
    std::vector<uint32_t> fresh(std::max<size_t>(64, slots_.size() * 2), 0);
    slots_.swap(fresh);
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < tags_.size(); ++i) {
        size_t s = hashes_[i] & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = static_cast<uint32_t>(i + 1);
    }
}

bool TagTable::insert(uint64_t hash, std::string &value) {
    // Keeps the index at most half full, so a probe always meets an empty slot. With 64 slots the
    // 32nd tag fits, and the 33rd grows the index to 128.
    if ((tags_.size() + 1) * 2 > slots_.size()) grow();
    const size_t s = slot_of(key_, hash);
    // The value is moved only on success, so after a failure the caller still holds it for the
    // message.
    if (slots_[s] != 0) return false;
    tags_.push_back({key_, std::move(value)});
    hashes_.push_back(hash);
    slots_[s] = static_cast<uint32_t>(tags_.size());
    return true;
}

namespace {

// "Adding <name><suffix>=<value> failed!" on standard error, byte for byte
// (names and values may hold any byte, zero included).
void adding_failed(std::string_view name, std::string_view suffix, std::string_view value) {
    std::string m = "Adding ";
    m.append(name).append(suffix).append("=").append(value).append(" failed!\n");
    std::fwrite(m.data(), 1, m.size(), stderr);
}

}  // namespace

bool TagTable::add(std::string_view name, std::string value) {
    lower_name_into(name, key_);
    if (insert(hash_of(key_), value)) return true;
    adding_failed(name, {}, value);
    return false;
}

bool TagTable::add_scan(int scan_index, std::string_view name, std::string value) {
    lower_name_into(name, key_);
    // Scan index 0 gives the suffix "_1".
    const std::string suffix = "_" + std::to_string(scan_index + 1);
    key_ += suffix;
    if (insert(hash_of(key_), value)) return true;
    adding_failed(name, suffix, value);
    return false;
}

const std::string *TagTable::find(std::string_view name) const {
    // Before the first add slots_ is empty, and its mask would wrap round.
    if (tags_.empty()) return nullptr;
    lower_name_into(name, probe_);
    const uint32_t at = slots_[slot_of(probe_, hash_of(probe_))];
    return at == 0 ? nullptr : &tags_[at - 1].value;
}

void TagTable::show_all(std::FILE *out) const {
    for (const Tag &t : tags_) {
        std::fputc('%', out);
        std::fwrite(t.key.data(), 1, t.key.size(), out);
        std::fputs("%=", out);
        std::fwrite(t.value.data(), 1, t.value.size(), out);
        std::fputc('\n', out);
    }
}

void TagTable::clear() {
    tags_.clear();
    hashes_.clear();
    // Zeroing instead of shrinking lets the next scan file reuse the index without growing it
    // again.
    std::fill(slots_.begin(), slots_.end(), 0u);
}

void TagTable::reserve(size_t n) {
    tags_.reserve(n);
    hashes_.reserve(n);
    while (slots_.size() < n * 2) grow();
}

}  // namespace prosil
