// Encoding with libzint: the symbol's module rows as element-width patterns.
#include "testkit/testkit.h"

#include <zint.h>

#include <climits>
#include <memory>

namespace testkit {

namespace {

// Capacity of libzint's encoded_data: 200 rows of 144 bytes, 8 modules a byte.
constexpr int kMaxRows = 200;
// Both limits are checked in encode before any row is read, so module_dark never reads past
// encoded_data.
constexpr int kMaxColumns = 144 * 8;

// Lets the unique_ptr in encode free the libzint symbol on every return path, including the early
// error returns.
struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

// libzint keeps module x of row y in bit (x % 8) of byte x / 8.
bool module_dark(const zint_symbol &s, int row, int column) {
    // For example, column 10 is bit 2 of byte 1.
    return ((s.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

// Measures the light margins into leading_space and trailing_space, then run-length codes the
// modules from the first dark one to the last, starting with a dark run. The pattern therefore
// begins and ends with a bar. Example: width 7, modules 0110100 gives leading 1, trailing 2 and
// widths {2, 1, 1}.
Row read_row(const zint_symbol &s, int row) {
    Row r;
    r.height = s.row_height[row];
    int first = -1;
    int last = -1;
    for (int x = 0; x < s.width; ++x) {
        if (module_dark(s, row, x)) {
            if (first < 0) {
                first = x;
            }
            last = x;
        }
    }
    // An all-light row counts as one leading space the full width, with an empty pattern;
    // trailing_space is not set.
    if (first < 0) {
        r.leading_space = s.width;
        return r;
    }
    r.leading_space = first;
    r.trailing_space = s.width - 1 - last;
    bool dark = true;
    double run = 0.0;
    for (int x = first; x <= last; ++x) {
        if (module_dark(s, row, x) == dark) {
            run += 1.0;
        } else {
            r.pattern.widths.push_back(run);
            dark = !dark;
            run = 1.0;
        }
    }
    r.pattern.widths.push_back(run);
    return r;
}

// Separator rows are one module high; the rows they separate are taller, or
// of a height libzint leaves free (0).
void mark_separators(std::vector<Row> &rows) {
    // A single row is never a separator.
    if (rows.size() < 2) {
        return;
    }
    bool taller = false;
    for (const Row &r : rows) {
        taller = taller || r.height == 0.0f || r.height > 1.0f;
    }
    // When no row is taller than one module, none is marked, so a symbol of equal thin rows keeps
    // all its rows as bar rows.
    if (!taller) {
        return;
    }
    for (Row &r : rows) {
        r.separator = r.height > 0.0f && r.height <= 1.0f;
    }
}

}  // namespace

// Warnings from libzint (below ZINT_ERROR) still count as ok; encode sets status to -1 for its own
// failures.
bool Symbol::ok() const { return status >= 0 && status < ZINT_ERROR && !rows.empty() && !rows.front().pattern.empty(); }

const Pattern &Symbol::pattern() const {
    static const Pattern none;
    return ok() ? rows.front().pattern : none;
}

std::size_t Symbol::bar_rows() const {
    if (!ok()) {
        return 0;
    }
    std::size_t n = 0;
    for (const Row &r : rows) {
        n += r.separator ? 0 : 1;
    }
    return n;
}

// Counts only non-separator rows, so i runs from 0 to bar_rows() - 1; any other i, or a symbol
// that is not ok, gets the shared empty pattern.
const Pattern &Symbol::row_pattern(std::size_t i) const {
    static const Pattern none;
    if (!ok()) {
        return none;
    }
    for (const Row &r : rows) {
        if (r.separator) {
            continue;
        }
        if (i == 0) {
            return r.pattern;
        }
        --i;
    }
    return none;
}

Symbol encode(int symbology, std::string_view data, const EncodeOptions &options) {
    Symbol out;
    if (!ZBarcode_ValidID(symbology)) {
        out.error = "unknown libzint symbology " + std::to_string(symbology);
        return out;
    }
    if (data.size() > static_cast<std::size_t>(INT_MAX)) {
        out.error = "data too long";
        return out;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        out.error = "libzint could not create a symbol";
        return out;
    }
    s->symbology = symbology;
    s->input_mode = options.input_mode;
    // Options that are not given keep the defaults ZBarcode_Create set.
    if (options.option_1) {
        s->option_1 = *options.option_1;
    }
    if (options.option_2) {
        s->option_2 = *options.option_2;
    }
    if (options.option_3) {
        s->option_3 = *options.option_3;
    }
    if (options.height) {
        s->height = *options.height;
    }
    const int rc =
        ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
    out.status = rc;
    // errtxt is kept even on success, where it may carry warning text.
    out.error = s->errtxt;
    if (rc >= ZINT_ERROR) {
        if (out.error.empty()) {
            out.error = "libzint failed with code " + std::to_string(rc);
        }
        return out;
    }
    out.text = reinterpret_cast<const char *>(s->text);
    // Guards the encoded_data bounds that read_row relies on.
    if (s->rows < 1 || s->rows > kMaxRows || s->width < 1 || s->width > kMaxColumns) {
        out.status = -1;
        out.error = "libzint returned a symbol of " + std::to_string(s->rows) + " rows and " +
                    std::to_string(s->width) + " modules";
        return out;
    }
    out.width = s->width;
    for (int y = 0; y < s->rows; ++y) {
        out.rows.push_back(read_row(*s, y));
    }
    mark_separators(out.rows);
    if (out.rows.front().pattern.empty()) {
        out.status = -1;
        out.error = "the symbol's first row has no bar";
        return out;
    }
    // Each row with bars is re-scaled on its own; the first row that with_ratio refuses ends the
    // encode with with_ratio's reason.
    if (options.ratio) {
        for (Row &row : out.rows) {
            if (row.pattern.empty()) {
                continue;
            }
            std::string why;
            row.pattern = with_ratio(row.pattern, *options.ratio, &why);
            if (row.pattern.empty()) {
                out.status = -1;
                out.error = why;
                return out;
            }
        }
    }
    return out;
}

}  // namespace testkit
