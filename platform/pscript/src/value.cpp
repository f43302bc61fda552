/*
 * Allocates, counts and frees the machine's heap strings and dynamic arrays, and raises its script
 * errors. Each new object is charged to the Heap's byte budget before it is allocated and refunded
 * when it goes; a failed allocation is refunded and then turned into the fatal "Out of memory"
 * error. A string released with a small buffer is parked on the heap's spare list, still charged,
 * and new_string_reserved takes from that list first. Arrays stay on the heap's live list from
 * new_array until destroy moves them to the doomed list and drains it in a loop; free_all_arrays
 * walks the live list to free everything at the end.
 */
#include "value.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace pscript::detail {

// Non-fatal errors can be caught by a script's try blocks; none of these helpers sets pos, so it
// stays -1, the current instruction.
void fail(std::string text) { throw ScriptError{std::move(text), false}; }
void fail_fatal(std::string text) { throw ScriptError{std::move(text), true}; }
void bad_code() { fail_fatal("Invalid compiled code"); }
void out_of_memory() { fail_fatal("Out of memory"); }

namespace {

// Strings that fit the std::string's own buffer cost only their object.
std::size_t buffer_bytes(const std::string &s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// A head array has no prev, so the list head moves on to its next. The links are cleared because
// destroy reuses next for the doomed list.
void unlink(Heap &h, ArrObj *a) {
    if (a->prev)
        a->prev->next = a->next;
    else
        h.arrays = a->next;
    if (a->next) a->next->prev = a->prev;
    a->prev = a->next = nullptr;
}

}  // namespace

// Arrays are freed one after another from a list threaded through the arrays
// themselves, never by recursion: freeing one array releases its elements,
// which may free further arrays, and a damaged program may nest them deeply.
void destroy(Object *o) {
    Heap &h = *o->heap;
    // A string is parked only when its buffer is at most kSpareCapacity and the spare list has
    // room. It keeps its charge, so no refund is made.
    if (o->kind == Tag::Str) {
        StrObj *s = static_cast<StrObj *>(o);
        if (s->s.capacity() <= Heap::kSpareCapacity && h.spares.size() < Heap::kSpares) {
            h.spares.push_back(s);  // never grows: reserved in full
            return;
        }
        h.refund(sizeof(StrObj) + s->charged);
        delete s;
        return;
    }
    ArrObj *a = static_cast<ArrObj *>(o);
    // The array leaves the live list first, so free_all_arrays never meets it again.
    unlink(h, a);
    a->next = h.doomed;
    h.doomed = a;
    // A destroy reached from the loop below, through the elements of an array being deleted, only
    // queues its array; the outermost call frees them all.
    if (h.freeing) return;
    h.freeing = true;
    while (h.doomed) {
        ArrObj *x = h.doomed;
        h.doomed = x->next;
        // This undoes new_array's charge for the object, plus whatever the array's charged field
        // holds for its elements.
        h.refund(sizeof(ArrObj) + x->charged);
        delete x;  // releasing its elements may add to the doomed list
    }
    h.freeing = false;
}

// Copying retains v's object first. The swap then hands the old content to copy, whose destructor
// releases it only after this value already holds v's content.
void Value::assign_counted(const Value &v) {
    Value copy(v);
    swap(copy);
}

// Arrays go first because freeing them may park strings on the spare list, and those spares are
// deleted afterwards.
Heap::~Heap() {
    free_all_arrays();
    for (StrObj *s : spares) delete s;
}

StrObj *Heap::new_string(std::string_view text) {
    // The buffer is reserved and charged for text.size() before the copy, so the assign needs no
    // growth.
    StrObj *s = new_string_reserved(text.size());
    s->s.assign(text);
    return s;
}

StrObj *Heap::new_string_reserved(std::size_t capacity) {
    // A spare's buffer is already charged. It grows through reserve_string, which charges the
    // difference, only when the request is larger than the buffer it holds.
    if (capacity <= kSpareCapacity && !spares.empty()) {
        StrObj *s = spares.back();
        spares.pop_back();
        s->rc = 1;
        s->s.clear();
        if (capacity > s->s.capacity()) reserve_string(*s, capacity);
        return s;
    }
    // Up to 15 characters fit the std::string's own buffer, as buffer_bytes assumes. A longer
    // request is charged one extra byte for the terminator, so 100 characters cost sizeof(StrObj)
    // + 101.
    const std::size_t bytes = capacity > 15 ? capacity + 1 : 0;
    charge(sizeof(StrObj) + bytes);
    StrObj *s = nullptr;
    // If new or reserve throws, the partly built object is deleted and the same sum is refunded
    // before the fatal error.
    try {
        s = new StrObj(this);
        if (capacity > 15) s->s.reserve(capacity);
    } catch (const std::bad_alloc &) {
        delete s;
        refund(sizeof(StrObj) + bytes);
        out_of_memory();
    }
    s->charged = bytes;
    return s;
}

ArrObj *Heap::new_array(std::uint32_t esz, std::uint32_t layout) {
    charge(sizeof(ArrObj));
    ArrObj *a = nullptr;
    try {
        a = new ArrObj(this);
    } catch (const std::bad_alloc &) {
        refund(sizeof(ArrObj));
        out_of_memory();
    }
    a->esz = esz;
    a->layout = layout;
    a->next = arrays;
    if (arrays) arrays->prev = a;
    arrays = a;
    return a;
}

void Heap::free_all_arrays() {
    // Pin every array, empty them all (dropping whatever links them, cycles
    // included), then let go of the pins.
    for (ArrObj *a = arrays; a; a = a->next) ++a->rc;
    // The pin keeps every array alive while its elements are dropped, so a->next stays valid even
    // when one array's elements held the last reference to another.
    for (ArrObj *a = arrays; a; a = a->next) {
        std::vector<Value> gone;
        gone.swap(a->v);
        // Only the element charge is refunded here; destroy refunds the object's own size.
        refund(a->charged);
        a->charged = 0;
    }
    ArrObj *next = nullptr;
    // next is read before destroy unlinks and deletes a. An array still held by a Value outside
    // the heap keeps its count and stays listed.
    for (ArrObj *a = arrays; a; a = next) {
        next = a->next;
        if (--a->rc == 0) destroy(a);
    }
}

// Charges or refunds the gap between the bytes the buffer holds now and the bytes last charged. If
// the capacity grows from 100 to 200, charged goes from 101 to 201, so 100 more bytes are charged.
void recharge(StrObj *s) {
    const std::size_t now = buffer_bytes(s->s);
    if (now > s->charged)
        s->heap->charge(now - s->charged);
    else
        s->heap->refund(s->charged - now);
    s->charged = now;
}

void reserve_string(StrObj &s, std::size_t n) {
    if (n <= s.s.capacity()) return;
    // The capacity at least doubles: with capacity 30 and n = 40, cap is 60 and up to 61 bytes are
    // charged. Afterwards recharge trues the charge up to the capacity the library actually gave.
    const std::size_t cap = std::max(n, 2 * s.s.capacity());
    const std::size_t bytes = cap + 1;
    if (bytes > s.charged) s.heap->charge(bytes - s.charged);
    try {
        s.s.reserve(cap);
    } catch (const std::bad_alloc &) {
        s.heap->refund(bytes - s.charged);
        out_of_memory();
    } catch (const std::length_error &) {
        s.heap->refund(bytes - s.charged);
        out_of_memory();
    }
    s.charged = bytes;
    recharge(&s);
}

StrObj &own_string(Value &slot, Heap &heap) {
    // A slot that is not a string means damaged code.
    if (slot.tag != Tag::Str) bad_code();
    StrObj *s = as_str_obj(slot);
    // With rc 1 the string already belongs to this slot alone. A shared or empty one (nullptr) is
    // replaced by a fresh copy of its text, and the assignment drops the slot's reference to the
    // shared one.
    if (s && s->rc == 1) return *s;
    StrObj *copy = heap.new_string(str_view(slot));
    slot = Value::object(Tag::Str, copy);
    return *copy;
}

}  // namespace pscript::detail
