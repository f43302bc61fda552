#include "pstypes.h"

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

bool TagTable::insert(std::string &value) {
    const auto [at, fresh] = index_.try_emplace(key_, static_cast<uint32_t>(tags_.size()));
    if (!fresh) return false;
    tags_.push_back({at->first, std::move(value)});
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
    if (insert(value)) return true;
    adding_failed(name, {}, value);
    return false;
}

bool TagTable::add_scan(int scan_index, std::string_view name, std::string value) {
    lower_name_into(name, key_);
    const std::string suffix = "_" + std::to_string(scan_index + 1);
    key_ += suffix;
    if (insert(value)) return true;
    adding_failed(name, suffix, value);
    return false;
}

const std::string *TagTable::find(std::string_view name) const {
    lower_name_into(name, probe_);
    const auto at = index_.find(probe_);
    return at == index_.end() ? nullptr : &tags_[at->second].value;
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
    index_.clear();
}

void TagTable::reserve(size_t n) {
    tags_.reserve(n);
    index_.reserve(n);
}

}  // namespace prosil
