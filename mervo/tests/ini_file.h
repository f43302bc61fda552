// A configuration file written to a temporary path for one test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Owns a temporary file made by mkstemp and unlinked on destruction; copies are deleted so two
// objects never unlink the same path.
class IniFile {
  public:
    explicit IniFile(const std::string &text) : IniFile(text.data(), text.size()) {}
    // Aborts if the file cannot be made or a single write stores fewer bytes than given; size zero
    // leaves an empty file.
    IniFile(const char *data, size_t size) {
        char name[] = "/tmp/tarnix-ini-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path_ = name;
        if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
        close(fd);
    }
    ~IniFile() { unlink(path_.c_str()); }
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};
