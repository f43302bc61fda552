// The tag table: the named text values of one scan file that templates and
// scripts see.
//
// Names are case-insensitive: keys are kept in lower case (ASCII letters
// only; other bytes are kept as they are) and every lookup lower-cases the
// wanted name. A name is added once; a second add of it keeps the first value
// and says so on standard error. The table remembers the order in which tags
// were added, so listing it gives the same order on every run.
#ifndef PROSIL_PSTYPES_H
#define PROSIL_PSTYPES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace prosil {

class TagTable {
  public:
    struct Tag {
        std::string key;  // lower case
        std::string value;
    };

    // Adds `name` -> `value`. False when the name is present already: the
    // first value stays and "Adding <name>=<value> failed!" goes to standard
    // error, with the name as given.
    bool add(std::string_view name, std::string value);

    // Adds the value of scan `scan_index` (0-based) under name + "_" +
    // (scan_index + 1); the failure message is "Adding <name>_<n>=<value>
    // failed!".
    bool add_scan(int scan_index, std::string_view name, std::string value);

    // The value of a tag, or null when the table has no such name. A tag
    // with an empty value is found. The pointer stays valid until the next add.
    const std::string *find(std::string_view name) const;

    // Every tag in the order added.
    const std::vector<Tag> &tags() const { return tags_; }
    size_t size() const { return tags_.size(); }

    // Lists every tag, one "%key%=value" line each, in the order added.
    void show_all(std::FILE *out) const;

    // Empties the table; its storage stays for the next scan file.
    void clear();
    void reserve(size_t n);

  private:
    // Adds key_ (lower case, hashed to `hash`) -> value unless it is present.
    bool insert(uint64_t hash, std::string &value);
    // The slot of `key`, or of the empty slot where it would go.
    size_t slot_of(std::string_view key, uint64_t hash) const;
    void grow();

    std::vector<Tag> tags_;
    std::vector<uint64_t> hashes_;  // of each tag's key
    // Open addressing: each slot holds a position in tags_ plus one, or 0.
    std::vector<uint32_t> slots_;
    std::string key_;            // the key being added
    mutable std::string probe_;  // the lower-cased name of a lookup
};

// ASCII lower case of a name, as the table keeps it.
std::string lower_name(std::string_view name);
void lower_name_into(std::string_view name, std::string &out);

}  // namespace prosil

#endif  // PROSIL_PSTYPES_H
