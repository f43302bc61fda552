// Run-time values of the virtual machine.
//
// Every variable, parameter and temporary is a slot holding one Value. Records
// and static arrays are laid out flat over consecutive slots, so only strings
// and dynamic arrays live on the heap. Both are reference counted: a string
// is shared until it is changed (then the changer gets its own copy); a
// dynamic array is shared by every variable that holds it, as Pascal does.
// A Ref names one slot, on the machine's stack or inside a dynamic array; it
// is what var parameters and computed element addresses hold.
//
// The heap counts every byte it hands out against the run's memory limit and
// keeps a list of the arrays alive, so that it can free them all at the end
// whatever a damaged program may have linked together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pscript::detail {

enum class Tag : std::uint8_t {
    Nil = 0,
    Int,
    Float,
    Str,
    Arr,
    Ref
};

struct Heap;

struct Object {
    std::uint32_t rc = 1;
    Tag kind;
    Heap *heap;
    Object(Tag k, Heap *h) : kind(k), heap(h) {}
};

void destroy(Object *o);

class Value {
  public:
    Tag tag = Tag::Nil;
    std::uint32_t aux = 0;  // Ref: slot index; a pending error: its position
    union {
        std::int64_t i;
        double f;
        Object *o;
    };

    Value() : i(0) {}
    Value(const Value &v) : tag(v.tag), aux(v.aux), i(v.i) { retain(); }
    Value(Value &&v) noexcept : tag(v.tag), aux(v.aux), i(v.i) {
        v.tag = Tag::Nil;
        v.i = 0;
    }
    // Both assignments take the new content before letting go of the old:
    // the old value may hold the last reference to the array that holds v.
    [[gnu::always_inline]] Value &operator=(const Value &v) {
        if (!counted() && !v.counted()) [[likely]] {  // numbers, refs and empty strings
            tag = v.tag;
            aux = v.aux;
            i = v.i;
        } else {
            assign_counted(v);
        }
        return *this;
    }
    Value &operator=(Value &&v) noexcept {
        if (this != &v) {
            const Tag t = v.tag;
            const std::uint32_t x = v.aux;
            const std::int64_t bits = v.i;
            v.tag = Tag::Nil;
            v.i = 0;
            release();
            tag = t;
            aux = x;
            i = bits;
        }
        return *this;
    }
    void swap(Value &v) noexcept {
        std::swap(tag, v.tag);
        std::swap(aux, v.aux);
        std::swap(i, v.i);
    }
    ~Value() { release(); }

    static Value integer(std::int64_t x) {
        Value v;
        v.tag = Tag::Int;
        v.i = x;
        return v;
    }
    static Value real(double x) {
        Value v;
        v.tag = Tag::Float;
        v.f = x;
        return v;
    }
    // Takes over one reference to o (nullptr: the empty string, or nil).
    static Value object(Tag t, Object *o) {
        Value v;
        v.tag = t;
        v.o = o;
        return v;
    }

    void set_int(std::int64_t x) {
        if (tag >= Tag::Str) release();
        tag = Tag::Int;
        i = x;
    }
    void set_float(double x) {
        if (tag >= Tag::Str) release();
        tag = Tag::Float;
        f = x;
    }
    void clear() {
        release();
        tag = Tag::Nil;
        i = 0;
    }

    bool counted() const { return tag >= Tag::Str && o != nullptr; }

  private:
    void assign_counted(const Value &v);
    void retain() const {
        if (counted()) ++o->rc;
    }
    void release() {
        if (counted() && --o->rc == 0) destroy(o);
        // The value is about to be overwritten; no need to reset the tag here.
    }
};

static_assert(sizeof(Value) == 16);

struct StrObj : Object {
    std::string s;
    std::size_t charged = 0;
    explicit StrObj(Heap *h) : Object(Tag::Str, h) {}
};

struct ArrObj : Object {
    ArrObj *prev = nullptr;  // the heap's list of live arrays
    ArrObj *next = nullptr;
    std::uint32_t esz = 1;  // slots per element
    std::uint32_t layout = 0;
    std::vector<Value> v;
    std::size_t charged = 0;
    explicit ArrObj(Heap *h) : Object(Tag::Arr, h) {}
};

// Thrown inside the machine and by the heap; the executor turns it into the
// run's error. Fatal errors (limits, damaged code) cannot be caught by the
// script's try blocks.
struct ScriptError {
    std::string text;
    bool fatal = false;
    std::int64_t pos = -1;  // where it was first raised; -1: the current instruction
};

[[noreturn]] void fail(std::string text);
[[noreturn]] void fail_fatal(std::string text);
[[noreturn]] void bad_code();
[[noreturn]] void out_of_memory();

struct Heap {
    std::size_t used = 0;
    std::size_t limit = 0;
    ArrObj *arrays = nullptr;
    ArrObj *doomed = nullptr;  // arrays waiting to be freed, see destroy()
    bool freeing = false;
    // Freed short strings, kept with their buffers (and still counted) for
    // the next ones: most strings a script makes are short and short-lived.
    static constexpr std::size_t kSpares = 64;
    static constexpr std::size_t kSpareCapacity = 64;
    std::vector<StrObj *> spares;

    explicit Heap(std::size_t lim) : limit(lim) { spares.reserve(kSpares); }
    ~Heap();
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;

    void charge(std::size_t bytes) {
        if (bytes > limit - used) out_of_memory();
        used += bytes;
    }
    void refund(std::size_t bytes) { used -= bytes < used ? bytes : used; }

    StrObj *new_string(std::string_view text);
    StrObj *new_string_reserved(std::size_t capacity);
    ArrObj *new_array(std::uint32_t esz, std::uint32_t layout);

    // Frees every array still alive, whatever links them.
    void free_all_arrays();
};

// The string held by a Str value (the empty string for nullptr).
inline std::string_view str_view(const Value &v) {
    return v.o ? std::string_view(static_cast<const StrObj *>(v.o)->s) : std::string_view();
}

// Re-counts a string's buffer against the limit after it changed size.
void recharge(StrObj *s);

// Makes room for n characters, counted against the limit before it is taken.
void reserve_string(StrObj &s, std::size_t n);

// The string of a Str slot, made unique to that slot so it can be changed in
// place (a shared string is copied first, an empty one is created).
StrObj &own_string(Value &slot, Heap &heap);

inline StrObj *as_str_obj(const Value &v) { return static_cast<StrObj *>(v.o); }
inline ArrObj *as_arr_obj(const Value &v) { return static_cast<ArrObj *>(v.o); }

}  // namespace pscript::detail
