// Fuzzes the element-string analysis with arrays sized the way a caller sizes
// them: one result and one sub-field record per input byte plus one, and an
// output text of one length byte and 255 characters. Sanitizers catch any
// write past them; the checks below catch records that do not add up.
#include "tagvet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The records of one analysis of n input bytes.
void check(const std::vector<AIRESULT_T> &results, const std::vector<AIFIELDS_T> &fields, int count, size_t n) {
    require(count >= 0 && static_cast<size_t>(count) <= n);
    int32_t end = 0;
    int32_t outEnd = 0;
    for (int i = 0; i < count; ++i) {
        const AIRESULT_T &r = results[i];
        const AIFIELDS_T &f = fields[i];
        require(r.AIINDEX >= -1 && r.AIINDEX < AI_COUNT);
        // Elements follow each other without gaps or overlaps, each at least one byte.
        require(r.START == end && r.END > r.START);
        require(r.AILEN + r.DATALEN <= r.END - r.START);
        end = r.END;
        require(r.OUTSTART == outEnd && r.OUTEND >= r.OUTSTART && r.OUTEND <= 255);
        outEnd = r.OUTEND;
        require(std::memchr(f.AI, 0, sizeof f.AI) != nullptr);
        require(f.COUNT <= AI_FIELDS_ALLOC);
        require(f.COUNT == 0 || f.FIELDS != nullptr);
        require(r.AIINDEX >= 0 || f.COUNT == 0);
        if (r.HASVALUE) require(r.VALUE >= 0.0);
    }
    require(count == 0 || static_cast<size_t>(end) == n);
}

void run(const std::string &input, bool explicitLength) {
    const size_t n = input.size();
    std::vector<AIRESULT_T> results(n + 1);
    std::vector<AIFIELDS_T> fields(n + 1);
    std::vector<unsigned char> out(256);
    const int count = explicitLength ? AI_Analyse(input.data(), 0, static_cast<int32_t>(n), results.data(),
                                                  fields.data(), 0, out.data(), 1)
                                     : AI_AnalyseStart(input.c_str(), results.data(), fields.data(), out.data(), 0);
    check(results, fields, count, n);
    for (AIFIELDS_T &f : fields) std::free(f.FIELDS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string all(reinterpret_cast<const char *>(data), size);
    // As a zero-terminated string up to the first NUL, and whole with its length.
    run(all.substr(0, all.find('\0')), false);
    run(all, true);
    return 0;
}
