/*
 * Runs a decoded Program on a stack of values. All frames lie in one stack_ vector, the main
 * program's at slot 0, so global operands index stack_ directly; frames_ records each active
 * call's routine, base and return point, and handlers_ the open try blocks. run turns the constant
 * table into values, builds a template per routine, finds the slots whose strings and arrays must
 * be released on return, enters the main program and calls execute, which runs xcode_, a copy of
 * the code with operands turned into byte offsets. An error leaves execute as a ScriptError; run
 * hands it to catch_error, which unwinds to the innermost try block so execute can resume there,
 * and otherwise reports it. Call gives host routines typed access to their arguments and result.
 */
#include "machine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "arith.h"
#include "text.h"

namespace pscript::detail {

namespace {

// Hard caps: the stack never grows past 2^30 slots whatever the memory limit, and at most 2^22 try
// blocks may be open at once.
constexpr std::uint64_t kMaxStackSlots = 1u << 30;
constexpr std::size_t kMaxHandlers = 1u << 22;

// Operand checks: a value of the wrong kind can only come from damaged code.
inline std::int64_t I(const Value &v) {
    // The handlers read numbers and strings through I, F and Sv, so a slot of the wrong kind stops
    // the run instead of being read through the wrong field.
    if (v.tag != Tag::Int) [[unlikely]]
        bad_code();
    return v.i;
}

inline double F(const Value &v) {
    if (v.tag != Tag::Float) [[unlikely]]
        bad_code();
    return v.f;
}

inline std::string_view Sv(const Value &v) {
    if (v.tag != Tag::Str) [[unlikely]]
        bad_code();
    return str_view(v);
}

// The text of a string or character operand.
inline std::string_view text_of(const Value &v, char &buf) {
    // A character is an Int from 0 to 255. Its one byte is written to the caller's buf, so the
    // returned view lives only as long as that variable.
    if (v.tag == Tag::Str) return str_view(v);
    if (v.tag != Tag::Int || v.i < 0 || v.i > 255) bad_code();
    buf = static_cast<char>(v.i);
    return std::string_view(&buf, 1);
}

[[noreturn, gnu::noinline]] void float_overflow() { fail("Floating point overflow"); }

// Each float result of FADD, FSUB, FMUL and FDIV passes through here: an infinite or NaN result is
// an error and is never stored, as 1e308 * 10 shows.
inline double checked(double r) {
    if (!std::isfinite(r)) [[unlikely]]
        float_overflow();
    return r;
}

// Copies n values between ranges of one array, as memmove would.
void copy_values(Value *dst, const Value *src, std::size_t n) {
    // The direction is chosen for overlap: copying slots 2..4 onto 3..5 goes backwards, so slot 4
    // is read before it is overwritten.
    if (dst == src) return;
    if (dst < src) {
        for (std::size_t k = 0; k < n; ++k) dst[k] = src[k];
    } else {
        for (std::size_t k = n; k-- > 0;) dst[k] = src[k];
    }
}

// Messages show at most 40 characters of the offending text; a 50-character string shows its first
// 40 followed by '...'.
std::string quoted(std::string_view s) {
    constexpr std::size_t kShown = 40;
    std::string q = "'";
    q.append(s.substr(0, kShown));
    if (s.size() > kShown) q += "...";
    return q + "'";
}

// hi below lo marks an empty array: dyn_ref passes 0 and length - 1, so a length of 0 gives 0..-1.
[[noreturn]] void index_error(std::int64_t idx, std::int64_t lo, std::int64_t hi) {
    if (hi < lo) fail("Index " + std::to_string(idx) + " out of range: the array is empty");
    fail("Index " + std::to_string(idx) + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
}

[[noreturn]] void string_index_error(std::int64_t idx, std::size_t len) {
    if (len == 0) fail("String index " + std::to_string(idx) + " out of range: the string is empty");
    fail("String index " + std::to_string(idx) + " out of range 1.." + std::to_string(len));
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Compares byte by byte; b must be at least as long as a, which holds where StringReplace calls it
// with two pieces of equal length. Case is folded with std::tolower.
bool same_text(std::string_view a, std::string_view b, bool ignore_case) {
    if (!ignore_case) return a == b;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// The empty value of a slot type: 0, 0.0, or a null object, the form the helpers below also use
// for an empty string or empty array.
Value zero(Tag t) {
    switch (t) {
        case Tag::Int: return Value::integer(0);
        case Tag::Float: return Value::real(0);
        default: return Value::object(t, nullptr);
    }
}

}  // namespace

// A max_steps of 0 means no step limit. A max_depth of 0 becomes 1, which, since the main frame
// already counts, lets no routine be called.
Machine::Machine(const Program &p, const std::vector<const Executor::HostFunction *> &hosts, const Limits &limits)
    : heap_(limits.max_memory),
      prog_(p),
      hosts_(hosts),
      steps_left_(limits.max_steps ? limits.max_steps : UINT64_MAX),
      max_depth_(limits.max_depth ? limits.max_depth : 1) {}

Machine::~Machine() {
    // Values go before the heap that counts them (the members below heap_
    // would go first anyway; this also frees arrays that link each other).
    stack_.clear();
    templates_.clear();
    formats_.clear();
    consts_.clear();
    for (Value &v : chars_) v.clear();
}

// Reached when the budget execute keeps in left runs out; it counts down on backward jumps, on
// calls and on jumps out of a finally block.
void Machine::step_limit() { fail_fatal("Step limit reached"); }

// The empty string is a null object and costs no heap memory.
Value Machine::make_string(std::string_view s) {
    if (s.empty()) return Value::object(Tag::Str, nullptr);
    return Value::object(Tag::Str, heap_.new_string(s));
}

// One string per character code, made on first use and kept in chars_, so every CHR2S of the same
// code returns that same value.
Value Machine::char_string(std::int64_t c) {
    if (c < 0 || c > 255) bad_code();
    Value &v = chars_[static_cast<std::size_t>(c)];
    if (v.tag == Tag::Nil) {
        const char ch = static_cast<char>(c);
        v = make_string(std::string_view(&ch, 1));
    }
    return v;
}

// The new size is the largest of slots, twice the present size and 256, cut to kMaxStackSlots; if
// that much passes the memory left, only slots is taken, and if even that does not fit the run
// stops. Example: 1000 slots with 1100 needed tries 2000, then 1100. The growth is charged to
// heap_. resize may move the storage, so any pointer into stack_ must be taken again afterwards,
// as CALL does with fp.
void Machine::ensure_stack(std::uint64_t slots) {
    if (slots <= stack_.size()) return;
    if (slots > kMaxStackSlots) fail_fatal("Stack overflow");
    const std::size_t room = (heap_.limit - heap_.used) / sizeof(Value);
    std::uint64_t want = std::max<std::uint64_t>({slots, 2 * static_cast<std::uint64_t>(stack_.size()), 256});
    want = std::min(want, kMaxStackSlots);
    if (want - stack_.size() > room) want = slots;
    if (want - stack_.size() > room) fail_fatal("Stack overflow");
    heap_.charge((want - stack_.size()) * sizeof(Value));
    stack_.resize(static_cast<std::size_t>(want));
}

// Which slots of each routine may hold a string, an array or a reference:
// its parameters (the caller's values), its string and array variables,
// and every slot an instruction may put such a value in, directly or
// through a reference to it. Only the release of values depends on this: a
// slot left out keeps its value until it is overwritten.
void Machine::find_counted_slots() {
    // may[s] marks slot s of routine k; counted_[k] receives the marked slots in ascending order,
    // and RET clears only those.
    counted_.resize(prog_.routines.size());
    for (std::size_t k = 0; k < prog_.routines.size(); ++k) {
        const Routine &r = prog_.routines[k];
        std::vector<bool> may(r.nslots, false);
        // mark clips the range to the frame, so an operand outside it marks nothing.
        auto mark = [&](std::int64_t from, std::int64_t count) {
            for (std::int64_t s = std::max<std::int64_t>(from, 0); s < from + count && s < r.nslots; ++s) {
                may[static_cast<std::size_t>(s)] = true;
            }
        };
        std::uint32_t slot = 0;
        for (const TagRun &run : r.init) {
            const Tag t = static_cast<Tag>(run.tag);
            // Nil runs are the parameters, whose values come from the caller, so they are counted
            // like strings and arrays.
            if (t == Tag::Nil || t == Tag::Str || t == Tag::Arr) mark(slot, run.count);
            slot += run.count;
        }
        for (std::uint32_t pc = r.entry; pc < r.end; ++pc) {
            const Instr &in = prog_.code[pc];
            switch (in.op) {
                case Op::MOV:
                case Op::MOVE:
                case Op::GETG:
                case Op::NILA:
                case Op::REFG:
                case Op::REFDYN:
                case Op::LOADR:
                case Op::CONCAT:
                case Op::APPEND:
                case Op::CHR2S:
                case Op::STRSET: mark(in.a, 1); break;
                case Op::REFL:  // and the slot may be written through the reference
                    mark(in.a, 1);
                    mark(in.b, 1);
                    break;
                case Op::MOVN:
                case Op::GETGN:
                case Op::LOADRN: mark(in.a, in.c); break;
                case Op::CALLH:
                // A builtin or host routine writes its result to the first argument slot, so even
                // a call with no arguments marks one slot.
                case Op::CALLB: mark(in.b, std::max(in.c, 1)); break;
                // A call leaves the callee's result slots at its base in this frame.
                case Op::CALL: mark(in.b, prog_.routines[static_cast<std::size_t>(in.a)].nresult); break;
                case Op::TRYEXC:
                // The handler slot receives the error message string.
                case Op::TRYFIN: mark(in.b, 1); break;
                default: break;
            }
        }
        // Results stay for the caller; constants stay for the next call.
        for (std::uint32_t s = 0; s < r.nresult && s < r.nslots; ++s) may[s] = false;
        for (std::size_t c = 0; c < r.consts.size() && r.cbase + c < r.nslots; ++c) may[r.cbase + c] = false;
        for (std::uint32_t s = 0; s < r.nslots; ++s) {
            if (may[s]) counted_[k].push_back(s);
        }
    }
}

// Clears every slot of the top frame, not only the counted ones; used when an error unwinds
// frames. base_ is left for the caller to set.
void Machine::pop_frame() {
    const Frame f = frames_.back();
    const Routine &r = prog_.routines[f.routine];
    Value *fp = stack_.data() + f.base;
    for (std::uint32_t k = 0; k < r.nslots; ++k) fp[k].clear();
    frames_.pop_back();
}

// A reference is an array object in o with a slot offset in aux, or, with a null o, an absolute
// stack index in aux; off is added to it for fields and ranges. A stack index past the stack can
// only be damaged code, while an index past an array's present size is a script error.
Value &Machine::deref(const Value &ref, std::uint64_t off) {
    if (ref.tag != Tag::Ref) bad_code();
    const std::uint64_t idx = static_cast<std::uint64_t>(ref.aux) + off;
    if (ref.o == nullptr) {
        if (idx >= stack_.size()) bad_code();
        return stack_[idx];
    }
    ArrObj *a = as_arr_obj(ref);
    if (idx >= a->v.size()) fail("Array element out of range: the array has been shortened");
    return a->v[idx];
}

// Setup errors are returned without a position. After setup, each error execute throws gets a
// position if it has none, is offered to the try blocks, and when one takes it execute is called
// again and resumes in the handler.
bool Machine::run() {
    try {
        consts_.reserve(prog_.constants.size());
        // Constants become values once; every routine's template copies them from consts_.
        for (const Constant &c : prog_.constants) {
            if (c.tag == static_cast<std::uint8_t>(Tag::Int))
                consts_.push_back(Value::integer(c.i));
            else if (c.tag == static_cast<std::uint8_t>(Tag::Float))
                consts_.push_back(Value::real(c.f));
            else
                consts_.push_back(make_string(c.s));
        }
        // Each frame template holds the init runs, then Nil values up to cbase if the runs stop
        // short, then the constants. Example: runs Int×2 and Str×1 with cbase 5 and one constant
        // give 0, 0, '', Nil, Nil, constant.
        templates_.resize(prog_.routines.size());
        for (std::size_t k = 0; k < prog_.routines.size(); ++k) {
            const Routine &r = prog_.routines[k];
            std::vector<Value> &t = templates_[k];
            for (const TagRun &run : r.init) {
                const Tag tag = static_cast<Tag>(run.tag);
                t.insert(t.end(), run.count, tag == Tag::Nil ? Value() : zero(tag));
            }
            if (t.size() < r.cbase) t.resize(r.cbase);
            for (std::size_t c = 0; c < r.consts.size(); ++c) {
                if (t.size() <= r.cbase + c) t.resize(r.cbase + c + 1);
                t[r.cbase + c] = consts_[r.consts[c]];
            }
        }
        find_counted_slots();
        const Routine &main = prog_.routines[0];
        ensure_stack(main.nslots);
        // The main frame: routine 0 at base 0. Its return point is never used, since RET in the
        // main frame ends execute.
        frames_.push_back({0, 0, 0});
        enter(0, stack_.data());
        pc_ = main.entry;
    } catch (const ScriptError &e) {
        error_ = e.text;
        return false;
    } catch (const std::bad_alloc &) {
        error_ = "Out of memory";
        return false;
    }
    for (;;) {
        ScriptError err;
        try {
            execute();
            return true;
        } catch (ScriptError &e) {
            err = std::move(e);
        } catch (const std::bad_alloc &) {
            err = {"Out of memory", true, -1};
        } catch (const std::length_error &) {
            // A string or vector asked to grow past its maximum size counts as running out of
            // memory, like a failed allocation.
            err = {"Out of memory", true, -1};
        }
        // The index of the failing instruction. An error raised again at the end of a finally
        // block already carries the position where it first arose.
        if (err.pos < 0) err.pos = cur_ - xcode_.data();
        try {
            // Errors marked fatal, such as running out of memory, skip the try blocks.
            if (!err.fatal && catch_error(err.text, err.pos)) continue;
        } catch (const ScriptError &e) {
            // An error while handing the error over, such as no memory for the message, ends the
            // run.
            err = {e.text, true, err.pos};
        } catch (const std::bad_alloc &) {
            err = {"Out of memory", true, err.pos};
        }
        error_ = err.text;
        position_ = err.pos;
        return false;
    }
}

// Hands an error to the innermost try block: the frames above it are left,
// and its handler starts with the error in its slot (the message for an
// except block; for a finally block, the error to raise again at its end).
bool Machine::catch_error(const std::string &text, std::int64_t pos) {
    // Handlers are popped until one whose frame still exists; a handler left behind by frames
    // already gone is skipped. The frames above the handler's are popped, and base_ and pc_ are
    // set so that execute resumes in the handler's frame.
    while (!handlers_.empty()) {
        const Handler h = handlers_.back();
        handlers_.pop_back();
        if (h.frame >= frames_.size()) continue;
        while (frames_.size() - 1 > h.frame) pop_frame();
        base_ = frames_.back().base;
        Value msg = make_string(text);
        // A finally block keeps the position in aux, which end_finally uses when it raises the
        // error again.
        if (h.finally) msg.aux = static_cast<std::uint32_t>(pos);
        stack_[base_ + h.slot] = std::move(msg);
        pc_ = h.target;
        return true;
    }
    return false;
}

// n must not be negative, and 0 gives the empty string. A length above the whole memory limit
// fails before any allocation is tried; new bytes are '\0'.
void Machine::set_length_string(Value &target, std::int64_t n) {
    if (target.tag != Tag::Str) bad_code();
    if (n < 0) fail("SetLength: negative length " + std::to_string(n));
    if (n == 0) {
        target = Value::object(Tag::Str, nullptr);
        return;
    }
    if (static_cast<std::uint64_t>(n) > heap_.limit) out_of_memory();
    StrObj &s = own_string(target, heap_);
    reserve_string(s, static_cast<std::size_t>(n));
    s.s.resize(static_cast<std::size_t>(n), '\0');
}

// target must be an array with this element layout, or empty; its length becomes n elements of esz
// slots each.
void Machine::set_length_array(Value &target, std::int64_t n, std::uint32_t layout) {
    if (target.tag != Tag::Arr) bad_code();
    const Layout &l = prog_.layouts[layout];
    const std::uint32_t esz = l.slots();
    if (n < 0) fail("SetLength: negative length " + std::to_string(n));
    ArrObj *a = as_arr_obj(target);
    if (a && (a->esz != esz || a->layout != layout)) bad_code();
    if (n == 0) {
        target = Value::object(Tag::Arr, nullptr);
        return;
    }
    const std::uint64_t room = (heap_.limit - heap_.used) / sizeof(Value);
    // Checked before anything changes: n elements must fit the memory left, and their slot count
    // must fit 32 bits, the width of a reference's offset.
    if (static_cast<std::uint64_t>(n) > room / esz || static_cast<std::uint64_t>(n) * esz > UINT32_MAX) {
        out_of_memory();
    }
    const std::size_t total = static_cast<std::size_t>(n) * esz;
    if (!a) {
        a = heap_.new_array(esz, layout);
        target = Value::object(Tag::Arr, a);
    } else if (a->rc > 1) {
        // Another variable shares the array: this one gets its own copy.
        ArrObj *b = heap_.new_array(esz, layout);
        // holder owns the new array from the start, so it is released if charging the memory
        // fails. Only the first min(old, new) slots are copied.
        Value holder = Value::object(Tag::Arr, b);
        heap_.charge(total * sizeof(Value));
        b->charged = total * sizeof(Value);
        b->v.reserve(total);
        b->v.assign(a->v.begin(), a->v.begin() + static_cast<std::ptrdiff_t>(std::min(a->v.size(), total)));
        target = std::move(holder);
        a = b;
    }
    const std::size_t old = a->v.size();
    if (total > a->v.capacity()) {
        // Grow by half again when the limit allows, so that arrays grown one
        // element at a time are not copied at every step.
        const std::size_t cap = a->v.capacity();
        const std::size_t left = (heap_.limit - heap_.used) / sizeof(Value);
        std::size_t want = std::max(total, cap + cap / 2);
        // Example: capacity 100 with 101 slots wanted reserves 150, or only 101 when fewer than 50
        // slots' worth of memory is left. The reserve is charged to the heap and added to the
        // array's charged.
        if (want - cap > left) want = total;
        heap_.charge((want - cap) * sizeof(Value));
        a->charged += (want - cap) * sizeof(Value);
        a->v.reserve(want);
    }
    a->v.resize(total);
    // New elements are filled by repeating the layout's runs once per element. With runs Int×1 and
    // Str×1, growing from 1 element to 3 sets slots 2..5 to 0, '', 0, ''. Shrinking leaves nothing
    // to fill.
    for (std::size_t at = old; at < total;) {
        for (const TagRun &run : l.runs) {
            const Tag t = static_cast<Tag>(run.tag);
            for (std::uint32_t k = 0; k < run.count; ++k) a->v[at++] = zero(t);
        }
    }
}

// Each argument's tag must match its declared kind: Float, Str, or Int for every other kind. The
// host reports through st, and anything it throws becomes a refusal named after the import. A
// refusal then raises a script error, fatal when the host marked it so; otherwise the result, or
// the empty value of the result kind when none was set, goes to args[0].
void Machine::host(std::int32_t index, Value *args, std::uint32_t n) {
    const Import &imp = prog_.imports[static_cast<std::size_t>(index)];
    for (std::uint32_t k = 0; k < n; ++k) {
        const HostKind kind = static_cast<HostKind>(imp.params[k]);
        const Tag want = kind == HostKind::Float ? Tag::Float : kind == HostKind::Str ? Tag::Str : Tag::Int;
        if (args[k].tag != want) bad_code();
    }
    Call::State st;
    st.args = args;
    st.n = n;
    st.import = &imp;
    st.heap = &heap_;
    Call call(st);
    try {
        (*hosts_[static_cast<std::size_t>(index)])(call);
    } catch (const std::exception &e) {
        st.refuse(imp.name + ": " + e.what());
    } catch (...) {
        st.refuse(imp.name + " failed");
    }
    if (st.fatal) fail_fatal(st.message);
    if (st.failed) fail(st.message);
    const HostKind rk = static_cast<HostKind>(imp.result);
    if (rk == HostKind::None) return;
    if (st.has_result)
        args[0] = std::move(st.result);
    else if (rk == HostKind::Float)
        args[0] = Value::real(0);
    else if (rk == HostKind::Str)
        args[0] = Value::object(Tag::Str, nullptr);
    else
        args[0] = Value::integer(0);
}

// Runs a builtin on n values starting at args; its result replaces args[0], and the other
// arguments are left for the caller to release.
void Machine::builtin(Builtin b, Value *args, std::uint32_t n) {
    Value &r = args[0];
    switch (b) {
        case Builtin::IntToStr: {
            // 24 bytes hold any int64: at most 19 digits and a sign.
            char buf[24];
            const auto end = std::to_chars(buf, buf + sizeof buf, I(r)).ptr;
            r = make_string(std::string_view(buf, static_cast<std::size_t>(end - buf)));
            return;
        }
        case Builtin::StrToInt:
        case Builtin::StrToInt64: {
            std::int64_t v = 0;
            // The second argument of parse_int is true only for StrToInt64.
            if (!parse_int(Sv(r), b == Builtin::StrToInt64, v)) fail("Invalid integer: " + quoted(Sv(r)));
            r.set_int(v);
            return;
        }
        case Builtin::StrToIntDef: {
            std::int64_t v = 0;
            // A string that does not parse gives args[1] instead of an error.
            if (!parse_int(Sv(r), false, v)) v = I(args[1]);
            r.set_int(v);
            return;
        }
        case Builtin::FloatToStr: r = make_string(general_float(F(r))); return;
        case Builtin::StrToFloat: {
            double v = 0;
            if (!parse_float(Sv(r), v)) fail("Invalid number: " + quoted(Sv(r)));
            r.set_float(v);
            return;
        }
        case Builtin::Format:
            format(r, args + 1, n - 1);
            r = make_string(scratch_);
            return;
        case Builtin::AppendFormat:
            // args[0] is a Ref to the string, args[1] the format and the rest its arguments; the
            // text goes through scratch_ and is appended to the referenced string.
            if (n < 2) bad_code();
            format(args[1], args + 2, n - 2);
            append_text(deref(r, 0), scratch_);
            return;
        case Builtin::Copy: {
            const std::string_view s = Sv(r);
            std::int64_t idx = I(args[1]);
            const std::int64_t count = I(args[2]);
            const std::int64_t len = static_cast<std::int64_t>(s.size());
            // Positions start at 1, and a start below 1 counts as 1. When the result would be the
            // whole string, r is left as it is. Example: Copy('hello', 2, 10) takes min(10, 5 - 2
            // + 1) = 4 characters, 'ello'.
            if (idx < 1) idx = 1;
            if (idx > len || count <= 0) {
                r = Value::object(Tag::Str, nullptr);
            } else if (idx > 1 || count < len) {
                const std::int64_t take = std::min(count, len - idx + 1);
                r = make_string(s.substr(static_cast<std::size_t>(idx - 1), static_cast<std::size_t>(take)));
            }
            return;
        }
        case Builtin::Pos: {
            const std::string_view sub = Sv(r);
            const std::string_view s = Sv(args[1]);
            // An empty substring is never found: Pos gives 0 for it, as for no match, and
            // otherwise the 1-based position.
            const std::size_t at = sub.empty() ? std::string_view::npos : s.find(sub);
            r.set_int(at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1);
            return;
        }
        case Builtin::Delete: {
            const std::int64_t idx = I(args[1]);
            const std::int64_t count = I(args[2]);
            Value &t = deref(r, 0);
            const std::int64_t len = static_cast<std::int64_t>(Sv(t).size());
            // A start outside 1..length or a count of 0 or less changes nothing. The count is cut
            // at the end, so Delete of 10 characters from 'hello' at 4 leaves 'hel'.
            if (idx < 1 || idx > len || count <= 0) return;
            StrObj &s = own_string(t, heap_);
            s.s.erase(static_cast<std::size_t>(idx - 1), static_cast<std::size_t>(std::min(count, len - idx + 1)));
            return;
        }
        case Builtin::Insert: {
            std::string_view sub = Sv(r);
            std::int64_t idx = I(args[2]);
            Value &t = deref(args[1], 0);
            const std::int64_t len = static_cast<std::int64_t>(Sv(t).size());
            if (sub.empty()) return;
            // The position is clamped to 1..length+1, so an index past the end appends.
            idx = std::clamp<std::int64_t>(idx, 1, len + 1);
            std::string copy;
            // Inserting a string into itself: sub views the target's text, which own_string and
            // reserve_string may change, so it is copied first.
            if (r.o == t.o) {
                copy.assign(sub);
                sub = copy;
            }
            StrObj &s = own_string(t, heap_);
            reserve_string(s, s.s.size() + sub.size());
            s.s.insert(static_cast<std::size_t>(idx - 1), sub);
            return;
        }
        case Builtin::UpperCase:
        case Builtin::LowerCase: {
            std::string s(Sv(r));
            // Only the ASCII letters change case.
            for (char &c : s) {
                if (b == Builtin::UpperCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (b == Builtin::LowerCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            r = make_string(s);
            return;
        }
        case Builtin::Trim:
        case Builtin::TrimLeft:
        case Builtin::TrimRight: {
            std::string_view s = Sv(r);
            const std::size_t len = s.size();
            // Each byte up to the space, control characters included, counts as blank. A string
            // that loses nothing keeps its value.
            if (b != Builtin::TrimRight) {
                while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
            }
            if (b != Builtin::TrimLeft) {
                while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
            }
            if (s.size() != len) r = make_string(s);
            return;
        }
        case Builtin::StringReplace: {
            const std::string_view s = Sv(r);
            const std::string_view from = Sv(args[1]);
            const std::string_view to = Sv(args[2]);
            const std::int64_t flags = I(args[3]);
            // Bit 0 of flags replaces every match instead of the first; bit 1 ignores case. An
            // empty from, or one longer than s, leaves s as it is.
            const bool all = flags & 1, ignore_case = flags & 2;
            if (from.empty() || from.size() > s.size()) return;
            // Where the replacements go, then the size, which must fit the limit.
            // Matches do not overlap: the search goes on after each one.
            std::vector<std::size_t> hits;
            if (ignore_case) {
                for (std::size_t k = 0; k + from.size() <= s.size();) {
                    if (same_text(s.substr(k, from.size()), from, true)) {
                        hits.push_back(k);
                        if (!all) break;
                        k += from.size();
                    } else {
                        ++k;
                    }
                }
            } else {
                for (std::size_t k = s.find(from); k != std::string_view::npos; k = s.find(from, k + from.size())) {
                    hits.push_back(k);
                    if (!all) break;
                }
            }
            if (hits.empty()) return;
            // Example: 'a,b,c' with every ',' replaced by ';;' has 2 hits and gives 5 + 2*2 - 2*1
            // = 7 bytes.
            const std::uint64_t size = s.size() + hits.size() * static_cast<std::uint64_t>(to.size()) -
                                       hits.size() * static_cast<std::uint64_t>(from.size());
            if (size > heap_.limit - heap_.used) out_of_memory();
            StrObj *out = heap_.new_string_reserved(static_cast<std::size_t>(size));
            Value holder = Value::object(Tag::Str, out);
            // Filled in place: thousands of short pieces are common (a
            // separator replaced throughout a long text).
            out->s.resize(static_cast<std::size_t>(size));
            char *o = out->s.data();
            std::size_t at = 0;
            for (std::size_t h : hits) {
                o = std::copy(s.data() + at, s.data() + h, o);
                o = std::copy(to.begin(), to.end(), o);
                at = h + from.size();
            }
            std::copy(s.data() + at, s.data() + s.size(), o);
            // A result left empty, as when everything is replaced by '', becomes the null empty
            // string.
            if (out->s.empty()) holder = Value::object(Tag::Str, nullptr);
            r = std::move(holder);
            return;
        }
        case Builtin::Round:
        case Builtin::Trunc: {
            const double x = F(r);
            // Halves go to the even neighbour in Round, as the processor rounds.
            const double v = b == Builtin::Round ? std::nearbyint(x) : std::trunc(x);
            // Only values from -2^63 up to below 2^63 convert; NaN fails every comparison and is
            // refused too.
            if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
                fail(std::string(b == Builtin::Round ? "Round" : "Trunc") + ": value out of range");
            }
            r.set_int(static_cast<std::int64_t>(v));
            return;
        }
        case Builtin::AbsI: {
            const std::int64_t v = I(r);
            r.set_int(v < 0 ? neg64(v) : v);
            return;
        }
        case Builtin::AbsF: r.set_float(std::fabs(F(r))); return;
        case Builtin::Sqrt: {
            const double x = F(r);
            // Negative input is an error rather than NaN; -0.0 compares equal to 0 and passes.
            if (x < 0) fail("Square root of a negative number");
            r.set_float(std::sqrt(x));
            return;
        }
        case Builtin::MinI: r.set_int(std::min(I(r), I(args[1]))); return;
        case Builtin::MaxI: r.set_int(std::max(I(r), I(args[1]))); return;
        case Builtin::MinF: r.set_float(std::min(F(r), F(args[1]))); return;
        case Builtin::MaxF: r.set_float(std::max(F(r), F(args[1]))); return;
        // A number past the table falls through to bad_code below.
        case Builtin::Count_: break;
    }
    bad_code();
}

// Builds xcode_ once, before the first run of execute. Slot and base operands become byte offsets
// from the frame start and jump targets byte offsets from the start of xcode_, so handlers add
// them to a pointer without a multiply: slot 3 becomes 48 if a Value takes 16 bytes. Global,
// immediate and table operands, and d, stay as they are.
void Machine::prepare(void *const *handlers) {
    xcode_.resize(prog_.code.size());
    for (std::size_t k = 0; k < prog_.code.size(); ++k) {
        const Instr &in = prog_.code[k];
        const OpInfo &info = kOpInfo[static_cast<int>(in.op)];
        XInstr &x = xcode_[k];
        x.handler = handlers[static_cast<int>(in.op)];
        x.op = in.op;
        x.d = in.d;
        std::int32_t *ops[3] = {&x.a, &x.b, &x.c};
        const std::int32_t v[3] = {in.a, in.b, in.c};
        for (int j = 0; j < 3; ++j) {
            // The loader has bounded frames and code, so the products fit.
            if (info.kind[j] == Opnd::Slot || info.kind[j] == Opnd::Base)
                *ops[j] = v[j] * static_cast<std::int32_t>(sizeof(Value));
            else if (info.kind[j] == Opnd::Jump)
                *ops[j] = v[j] * static_cast<std::int32_t>(sizeof(XInstr));
            else
                *ops[j] = v[j];
        }
    }
}

// Indexes start at 0. A null array has length 0, so any index fails and the message calls the
// array empty. The reference adds a count to the array's rc and points at the element's first
// slot, idx * esz.
Value Machine::dyn_ref(const Value &array, std::int64_t idx) {
    if (array.tag != Tag::Arr) bad_code();
    ArrObj *arr = as_arr_obj(array);
    const std::int64_t len = arr ? static_cast<std::int64_t>(arr->v.size() / arr->esz) : 0;
    if (idx < 0 || idx >= len) index_error(idx, 0, len - 1);
    Value r;
    r.tag = Tag::Ref;
    r.o = arr;
    ++arr->rc;
    r.aux = static_cast<std::uint32_t>(static_cast<std::uint64_t>(idx) * arr->esz);
    return r;
}

// An absolute stack index rather than a pointer, so the reference survives stack_ growing and
// moving, and can point into any frame.
Value Machine::stack_ref(std::uint32_t index) {
    Value r;
    r.tag = Tag::Ref;
    r.o = nullptr;
    r.aux = index;
    return r;
}

void Machine::load_range(Value *dst, const Value &ref, std::int32_t n) {
    const Value r = ref;  // dst may overwrite the slot that holds it
    // The last slot is checked first, so a range running past the end fails before any destination
    // slot is written.
    if (n > 0) deref(r, static_cast<std::uint64_t>(n) - 1);
    for (std::int32_t k = 0; k < n; ++k) dst[k] = deref(r, static_cast<std::uint64_t>(k));
}

void Machine::store_range(const Value &ref, const Value *src, std::int32_t n) {
    const Value r = ref;
    if (n > 0) deref(r, static_cast<std::uint64_t>(n) - 1);
    for (std::int32_t k = 0; k < n; ++k) {
        // A reference is never stored through another reference, so only frame slots hold them.
        if (src[k].tag == Tag::Ref) bad_code();
        deref(r, static_cast<std::uint64_t>(k)) = src[k];
    }
}

void Machine::append(Value &target, const Value &part) {
    char c = 0;
    const std::string_view add = text_of(part, c);
    if (part.tag == Tag::Str && part.o == target.o && !add.empty()) {  // s := s + s
        // Copied because growing the target may move the very bytes being appended.
        const std::string copy(add);
        append_text(target, copy);
    } else {
        append_text(target, add);
    }
}

// text must not lie in target's own string.
void Machine::append_text(Value &target, std::string_view text) {
    // Appending nothing still requires the target to be a string, and allocates nothing.
    if (text.empty()) {
        if (target.tag != Tag::Str) bad_code();
        return;
    }
    StrObj &s = own_string(target, heap_);
    reserve_string(s, s.s.size() + text.size());
    s.s.append(text);
}

// Formats into scratch_.
void Machine::format(const Value &fmt, const Value *args, std::uint32_t n) {
    // Parsed formats are cached by the address of their string object, at most 16 entries; each
    // entry keeps the format value itself, holding the string while its address serves as the key.
    // An empty format has no object and uses empty_format_.
    const std::string_view text = Sv(fmt);
    const ParsedFormat *parsed = &empty_format_;
    if (fmt.o) {
        parsed = nullptr;
        for (const CachedFormat &f : formats_) {
            if (f.text.o == fmt.o) parsed = &f.parsed;
        }
        if (!parsed) {
            constexpr std::size_t kCached = 16;
            if (formats_.size() < kCached) formats_.emplace_back();
            CachedFormat &f = formats_.size() < kCached ? formats_.back() : formats_[next_format_++ % kCached];
            f.text = fmt;
            parse_format(text, f.parsed);
            parsed = &f.parsed;
        }
    }
    // Up to 16 arguments are converted into a local array, more into a vector. Only integers,
    // floats and strings may be formatted; string arguments are views into values the caller keeps
    // alive.
    constexpr std::uint32_t kInline = 16;
    FormatArg inline_args[kInline];  // filled below as far as needed
    std::vector<FormatArg> many;
    FormatArg *fa = inline_args;
    if (n > kInline) {
        many.resize(n);
        fa = many.data();
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const Value &v = args[k];
        FormatArg &a = fa[k];
        if (v.tag == Tag::Int) {
            a.kind = FormatArg::Kind::Int;
            a.i = v.i;
        } else if (v.tag == Tag::Float) {
            a.kind = FormatArg::Kind::Float;
            a.f = v.f;
        } else if (v.tag == Tag::Str) {
            a.kind = FormatArg::Kind::Str;
            a.s = str_view(v);
        } else {
            bad_code();
        }
    }
    scratch_.clear();
    std::string error;
    // A failed render is a script error with render_format's message.
    if (!render_format(text, *parsed, fa, n, scratch_, error)) fail(error);
}

// When one side is an empty string the target takes the other string as it is, with no new object;
// a character side always makes a new string. Example: '' + s gives s itself, while #65 + '' gives
// a new 'A'.
void Machine::concat(Value &target, const Value &a, const Value &b) {
    char ca = 0, cb = 0;
    const std::string_view x = text_of(a, ca);
    const std::string_view y = text_of(b, cb);
    if (x.empty() && b.tag == Tag::Str) {
        target = b;
    } else if (y.empty() && a.tag == Tag::Str) {
        target = a;
    } else {
        StrObj *s = heap_.new_string_reserved(x.size() + y.size());
        s->s.append(x);
        s->s.append(y);
        target = Value::object(Tag::Str, s);
    }
}

// Positions start at 1; a code outside 0..255 can only come from damaged code. own_string is
// called before the byte is written.
void Machine::set_char(Value &target, std::int64_t idx, std::int64_t ch) {
    if (ch < 0 || ch > 255) bad_code();
    const std::size_t len = Sv(target).size();
    if (idx < 1 || idx > static_cast<std::int64_t>(len)) string_index_error(idx, len);
    own_string(target, heap_).s[static_cast<std::size_t>(idx - 1)] = static_cast<char>(ch);
}

// A finally block's end: go on, go where a jump out of the try block was
// going, or raise again the error that brought the block to run.
const Machine::XInstr *Machine::end_finally(Value &pending, const XInstr *code) {
    // pending is the finally block's slot. A string is an error, raised again with the position
    // from aux after the slot is set to -1. A negative integer means go on after the block; any
    // other integer is the instruction to go to, which must lie inside the current routine.
    if (pending.tag == Tag::Str) {
        ScriptError e{std::string(str_view(pending)), false, static_cast<std::int64_t>(pending.aux)};
        pending.set_int(-1);
        throw e;
    }
    if (pending.tag != Tag::Int) bad_code();
    if (pending.i < 0) return nullptr;
    const Routine &r = prog_.routines[frames_.back().routine];
    if (static_cast<std::uint64_t>(pending.i) < r.entry || static_cast<std::uint64_t>(pending.i) >= r.end) bad_code();
    return code + pending.i;
}

// Runs from pc_ until the main program returns, or an error leaves.
//
// Direct threading: each instruction carries the address of its handler,
// and every handler ends by jumping to the next one's. Handlers keep no
// objects with destructors in their own scope (a computed goto leaving the
// scope would not run them): such work is done in the helpers above.
void Machine::execute() {
    // Label addresses in Op order; prepare stores one into each instruction.
    static void *const kCode[kOpCount] = {
#define PSCRIPT_LABEL(name, a, b, c, d) &&op_##name,
        PSCRIPT_OPCODES(PSCRIPT_LABEL)
#undef PSCRIPT_LABEL
    };
    if (xcode_.empty()) prepare(kCode);
    const XInstr *const code = xcode_.data();
    const XInstr *ip = code + pc_;
    Value *fp = stack_.data() + base_;
    // The step budget lives in a register while the code runs; an error
    // leaving this function takes the count along.
    std::uint64_t left = steps_left_;

// S(x) is the slot at byte offset x of the current instruction, counted from the frame pointer.
#define S(x) (*reinterpret_cast<Value *>(reinterpret_cast<char *>(fp) + ip->x))
#define DISPATCH()          \
    do {                    \
        goto * ip->handler; \
    } while (false)
#define NEXT        \
    do {            \
        ++ip;       \
        DISPATCH(); \
    } while (false)
// Only a jump to the same or an earlier instruction costs a step, so each turn of a loop counts
// and forward jumps are free.
#define JUMP(target)                                                                                          \
    do {                                                                                                      \
        const XInstr *to = reinterpret_cast<const XInstr *>(reinterpret_cast<const char *>(code) + (target)); \
        if (to <= ip && --left == 0) [[unlikely]]                                                             \
            step_limit();                                                                                     \
        ip = to;                                                                                              \
        DISPATCH();                                                                                           \
    } while (false)

    try {
        DISPATCH();

    op_MOV:
        S(a) = S(b);
        NEXT;
    op_MOVE:
        S(a) = std::move(S(b));
        NEXT;
    op_MOVN:
        copy_values(&S(a), &S(b), static_cast<std::size_t>(ip->c));
        NEXT;
    op_GETG:
        // Global operands are plain indexes into stack_, where the main frame's slots lie.
        S(a) = stack_[static_cast<std::size_t>(ip->b)];
        NEXT;
    op_SETG:
        stack_[static_cast<std::size_t>(ip->a)] = S(b);
        NEXT;
    op_GETGN:
        copy_values(&S(a), stack_.data() + ip->b, static_cast<std::size_t>(ip->c));
        NEXT;
    op_SETGN:
        copy_values(stack_.data() + ip->a, &S(b), static_cast<std::size_t>(ip->c));
        NEXT;
    op_SETI:
        S(a).set_int(ip->b);
        NEXT;
    op_NILA:
        S(a) = Value::object(Tag::Arr, nullptr);
        NEXT;
    op_REFL:
        // b is a byte offset; turned back into a slot and added to base_ it gives the absolute
        // index stack_ref needs.
        S(a) = stack_ref(base_ + static_cast<std::uint32_t>(ip->b) / static_cast<std::uint32_t>(sizeof(Value)));
        NEXT;
    op_REFG:
        S(a) = stack_ref(static_cast<std::uint32_t>(ip->b));
        NEXT;
    op_REFFLD : {
        Value &r = S(a);
        if (r.tag != Tag::Ref) bad_code();
        // The field offset is added to the reference; deref checks it against its target when the
        // reference is used. A sum past 32 bits can only be damaged code.
        const std::uint64_t at = static_cast<std::uint64_t>(r.aux) + static_cast<std::uint64_t>(ip->b);
        if (at > UINT32_MAX) bad_code();
        r.aux = static_cast<std::uint32_t>(at);
        NEXT;
    }
    op_REFIDX : {
        const std::int64_t idx = I(S(b));
        Value &r = S(a);
        if (r.tag != Tag::Ref) bad_code();
        const Bounds &bd = prog_.bounds[ip->d];
        // Example: bounds 1..10 with 2 slots per element and idx 4 move the reference 6 slots on.
        // The unsigned subtraction gives the right distance even when lo is negative.
        if (idx < bd.lo || idx > bd.hi) index_error(idx, bd.lo, bd.hi);
        const std::uint64_t off = (static_cast<std::uint64_t>(idx) - static_cast<std::uint64_t>(bd.lo)) * bd.esz;
        const std::uint64_t at = static_cast<std::uint64_t>(r.aux) + off;
        if (at > UINT32_MAX) bad_code();
        r.aux = static_cast<std::uint32_t>(at);
        NEXT;
    }
    op_REFDYN:
        S(a) = dyn_ref(S(b), I(S(c)));
        NEXT;
    op_LOADR:
        S(a) = deref(S(b), static_cast<std::uint64_t>(ip->c));
        NEXT;
    op_STORER:
        if (S(b).tag == Tag::Ref) bad_code();
        deref(S(a), static_cast<std::uint64_t>(ip->c)) = S(b);
        NEXT;
    op_LOADRN:
        load_range(&S(a), S(b), ip->c);
        NEXT;
    op_STORERN:
        store_range(S(a), &S(b), ip->c);
        NEXT;
    op_ADD32:
        S(a).set_int(add32(I(S(b)), I(S(c))));
        NEXT;
    op_SUB32:
        S(a).set_int(sub32(I(S(b)), I(S(c))));
        NEXT;
    op_MUL32:
        S(a).set_int(mul32(I(S(b)), I(S(c))));
        NEXT;
    op_ADD64:
        S(a).set_int(add64(I(S(b)), I(S(c))));
        NEXT;
    op_SUB64:
        S(a).set_int(sub64(I(S(b)), I(S(c))));
        NEXT;
    op_MUL64:
        S(a).set_int(mul64(I(S(b)), I(S(c))));
        NEXT;
    op_DIV32:
    op_MOD32:
    op_DIV64:
    // Division and modulo share one handler: a zero divisor is checked once, then ip->op picks the
    // operation.
    op_MOD64 : {
        const std::int64_t x = I(S(b));
        const std::int64_t y = I(S(c));
        if (y == 0) fail("Division by zero");
        switch (ip->op) {
            case Op::DIV32: S(a).set_int(div32(x, y)); break;
            case Op::MOD32: S(a).set_int(mod32(x, y)); break;
            case Op::DIV64: S(a).set_int(div64(x, y)); break;
            default: S(a).set_int(mod64(x, y)); break;
        }
        NEXT;
    }
    op_SHL32:
        S(a).set_int(shl32(I(S(b)), I(S(c))));
        NEXT;
    op_SHR32:
        S(a).set_int(shr32(I(S(b)), I(S(c))));
        NEXT;
    op_SHL64:
        S(a).set_int(shl64(I(S(b)), I(S(c))));
        NEXT;
    op_SHR64:
        S(a).set_int(shr64(I(S(b)), I(S(c))));
        NEXT;
    op_NEG32:
        S(a).set_int(neg32(I(S(b))));
        NEXT;
    op_NEG64:
        S(a).set_int(neg64(I(S(b))));
        NEXT;
    op_NOT:
        S(a).set_int(~I(S(b)));
        NEXT;
    op_INC32:
        // Adds the immediate b to slot a in place.
        S(a).set_int(add32(I(S(a)), ip->b));
        NEXT;
    op_INC64:
        S(a).set_int(add64(I(S(a)), ip->b));
        NEXT;
    op_AND:
        S(a).set_int(I(S(b)) & I(S(c)));
        NEXT;
    op_OR:
        S(a).set_int(I(S(b)) | I(S(c)));
        NEXT;
    op_XOR:
        S(a).set_int(I(S(b)) ^ I(S(c)));
        NEXT;
    op_NARROW:
        S(a).set_int(narrow(I(S(b)), ip->c));
        NEXT;
    op_BNOT:
        // BNOT gives 1 for 0 and 0 for anything else, while NOT above flips every bit.
        S(a).set_int(I(S(b)) == 0 ? 1 : 0);
        NEXT;
    op_CHR : {
        const std::int64_t c = I(S(b));
        // An out-of-range code here is the script's own error, unlike in char_string, where it can
        // only be damaged code.
        if (c < 0 || c > 255) fail("Character code " + std::to_string(c) + " out of range 0..255");
        S(a).set_int(c);
        NEXT;
    }
    op_I2F:
        S(a).set_float(static_cast<double>(I(S(b))));
        NEXT;
    op_SINGLE : {
        const double x = F(S(b));
        // Rounds to single precision; a magnitude beyond the largest float fails instead of
        // becoming infinite.
        if (std::fabs(x) > std::numeric_limits<float>::max()) fail("Floating point overflow");
        S(a).set_float(static_cast<double>(static_cast<float>(x)));
        NEXT;
    }
    op_FADD:
        S(a).set_float(checked(F(S(b)) + F(S(c))));
        NEXT;
    op_FSUB:
        S(a).set_float(checked(F(S(b)) - F(S(c))));
        NEXT;
    op_FMUL:
        S(a).set_float(checked(F(S(b)) * F(S(c))));
        NEXT;
    op_FDIV : {
        const double y = F(S(c));
        // Float division by zero is an error too, not an infinity.
        if (y == 0) fail("Division by zero");
        S(a).set_float(checked(F(S(b)) / y));
        NEXT;
    }
    op_FNEG:
        S(a).set_float(-F(S(b)));
        NEXT;
    op_EQI:
        S(a).set_int(I(S(b)) == I(S(c)));
        NEXT;
    op_NEI:
        S(a).set_int(I(S(b)) != I(S(c)));
        NEXT;
    op_LTI:
        S(a).set_int(I(S(b)) < I(S(c)));
        NEXT;
    op_LEI:
        S(a).set_int(I(S(b)) <= I(S(c)));
        NEXT;
    op_GTI:
        S(a).set_int(I(S(b)) > I(S(c)));
        NEXT;
    op_GEI:
        S(a).set_int(I(S(b)) >= I(S(c)));
        NEXT;
    op_EQF:
        S(a).set_int(F(S(b)) == F(S(c)));
        NEXT;
    op_NEF:
        S(a).set_int(F(S(b)) != F(S(c)));
        NEXT;
    op_LTF:
        S(a).set_int(F(S(b)) < F(S(c)));
        NEXT;
    op_LEF:
        S(a).set_int(F(S(b)) <= F(S(c)));
        NEXT;
    op_GTF:
        S(a).set_int(F(S(b)) > F(S(c)));
        NEXT;
    op_GEF:
        S(a).set_int(F(S(b)) >= F(S(c)));
        NEXT;
    op_EQS:
        // Strings compare byte by byte as unsigned values, so bytes above 127 sort after ASCII.
        S(a).set_int(Sv(S(b)) == Sv(S(c)));
        NEXT;
    op_NES:
        S(a).set_int(Sv(S(b)) != Sv(S(c)));
        NEXT;
    op_LTS:
        S(a).set_int(Sv(S(b)) < Sv(S(c)));
        NEXT;
    op_LES:
        S(a).set_int(Sv(S(b)) <= Sv(S(c)));
        NEXT;
    op_GTS:
        S(a).set_int(Sv(S(b)) > Sv(S(c)));
        NEXT;
    op_GES:
        S(a).set_int(Sv(S(b)) >= Sv(S(c)));
        NEXT;
    op_JMP:
        JUMP(ip->a);
    op_JT:
        if (I(S(a)) != 0) JUMP(ip->b);
        NEXT;
    op_JF:
        if (I(S(a)) == 0) JUMP(ip->b);
        NEXT;
    op_JEQ:
        if (I(S(a)) == I(S(b))) JUMP(ip->c);
        NEXT;
    op_JNE:
        if (I(S(a)) != I(S(b))) JUMP(ip->c);
        NEXT;
    op_JLT:
        if (I(S(a)) < I(S(b))) JUMP(ip->c);
        NEXT;
    op_JLE:
        if (I(S(a)) <= I(S(b))) JUMP(ip->c);
        NEXT;
    op_JGT:
        if (I(S(a)) > I(S(b))) JUMP(ip->c);
        NEXT;
    op_JGE:
        if (I(S(a)) >= I(S(b))) JUMP(ip->c);
        NEXT;
    op_FORUP : {
        // The control variable only moves while below the bound: no overflow.
        Value &v = S(a);
        const std::int64_t x = I(v);
        // Example: x = 3 with bound 5 becomes 4 and jumps back, then 5 and jumps back; at 5 the
        // test fails and control falls through.
        if (x < I(S(b))) {
            v.i = x + 1;
            JUMP(ip->c);
        }
        NEXT;
    }
    op_FORDN : {
        Value &v = S(a);
        const std::int64_t x = I(v);
        if (x > I(S(b))) {
            v.i = x - 1;
            JUMP(ip->c);
        }
        NEXT;
    }
    op_CONCAT:
        concat(S(a), S(b), S(c));
        NEXT;
    op_APPEND:
        append(S(a), S(b));
        NEXT;
    op_APPENDR:
        append(deref(S(a), 0), S(b));
        NEXT;
    op_CHR2S:
        S(a) = char_string(I(S(b)));
        NEXT;
    op_STRCHR : {
        const std::string_view s = Sv(S(b));
        const std::int64_t idx = I(S(c));
        if (idx < 1 || idx > static_cast<std::int64_t>(s.size())) string_index_error(idx, s.size());
        // The code of the byte, 0..255.
        S(a).set_int(static_cast<unsigned char>(s[static_cast<std::size_t>(idx - 1)]));
        NEXT;
    }
    op_STRSET:
        set_char(S(a), I(S(b)), I(S(c)));
        NEXT;
    op_STRSETR:
        set_char(deref(S(a), 0), I(S(b)), I(S(c)));
        NEXT;
    op_LEN : {
        const Value &v = S(b);
        std::int64_t n = 0;
        if (v.tag == Tag::Str) {
            n = static_cast<std::int64_t>(str_view(v).size());
        } else if (v.tag == Tag::Arr) {
            const ArrObj *arr = as_arr_obj(v);
            // An array's length counts elements: its slots divided by the slots per element.
            n = arr ? static_cast<std::int64_t>(arr->v.size() / arr->esz) : 0;
        } else {
            bad_code();
        }
        S(a).set_int(n);
        NEXT;
    }
    op_SETLENS : {
        const std::int64_t n = I(S(b));
        // The target string is reached through the reference in slot a.
        set_length_string(deref(S(a), 0), n);
        NEXT;
    }
    op_SETLENA : {
        const std::int64_t n = I(S(b));
        set_length_array(deref(S(a), 0), n, static_cast<std::uint32_t>(ip->c));
        NEXT;
    }
    // b is where the callee's frame starts, a byte offset from this frame. The depth and step
    // checks come first; ensure_stack may then move the stack, so fp is taken again after it. The
    // frame records the routine, its base and the instruction to return to.
    op_CALL : {
        const Routine &r = prog_.routines[static_cast<std::size_t>(ip->a)];
        const std::uint64_t base = base_ + static_cast<std::uint64_t>(ip->b) / sizeof(Value);
        if (frames_.size() >= max_depth_) fail_fatal("Stack overflow");
        if (--left == 0) step_limit();
        if (base + r.nslots > stack_.size()) ensure_stack(base + r.nslots);
        frames_.push_back({static_cast<std::uint32_t>(ip->a), static_cast<std::uint32_t>(base),
                           static_cast<std::uint32_t>(ip - code) + 1});
        base_ = static_cast<std::uint32_t>(base);
        fp = stack_.data() + base_;
        enter(static_cast<std::uint32_t>(ip->a), fp);
        ip = code + r.entry;
        DISPATCH();
    }
    op_CALLH:
    op_CALLB : {
        Value *args = &S(b);
        const std::uint32_t n = static_cast<std::uint32_t>(ip->c);
        // The result stays in the first argument slot unless there is none: a host procedure, with
        // result kind 0, or Delete, Insert and AppendFormat, which change a string through a
        // reference.
        bool result = true;
        if (ip->op == Op::CALLH) {
            host(ip->a, args, n);
            result = prog_.imports[static_cast<std::size_t>(ip->a)].result != 0;
        } else {
            builtin(static_cast<Builtin>(ip->a), args, n);
            result = ip->a != static_cast<int>(Builtin::Delete) && ip->a != static_cast<int>(Builtin::Insert) &&
                     ip->a != static_cast<int>(Builtin::AppendFormat);
        }
        // The arguments were copies: let go of them, so that they keep no
        // string shared (appending to a shared string copies it).
        for (std::uint32_t k = result ? 1 : 0; k < n; ++k) {
            if (args[k].tag >= Tag::Str) args[k].clear();
        }
        NEXT;
    }
    // Returning from the main frame ends execute. Handlers opened in this frame are dropped, then
    // the caller's base and frame pointer come back and control goes on after the CALL.
    op_RET : {
        if (frames_.size() == 1) return;
        const Frame f = frames_.back();
        // Let go of the frame's strings and arrays; numbers can stay, and so
        // can the constants, which the routine's next call reuses.
        for (const std::uint32_t k : counted_[f.routine]) {
            if (fp[k].tag >= Tag::Str) fp[k].clear();
        }
        while (!handlers_.empty() && handlers_.back().frame >= frames_.size() - 1) handlers_.pop_back();
        frames_.pop_back();
        base_ = frames_.back().base;
        fp = stack_.data() + base_;
        ip = code + f.ret;
        DISPATCH();
    }
    op_TRYEXC:
    op_TRYFIN:
        if (handlers_.size() >= kMaxHandlers) fail_fatal("Too many nested try blocks");
        // The handler records this frame's index, the first instruction and slot of the handler,
        // both turned back from byte offsets, and whether it is a finally block.
        handlers_.push_back({static_cast<std::uint32_t>(frames_.size() - 1),
                             static_cast<std::uint32_t>(ip->a) / static_cast<std::uint32_t>(sizeof(XInstr)),
                             static_cast<std::uint32_t>(ip->b) / static_cast<std::uint32_t>(sizeof(Value)),
                             ip->op == Op::TRYFIN});
        NEXT;
    op_POPTRY:
        // The try block being closed must belong to the current frame.
        if (handlers_.empty() || handlers_.back().frame != frames_.size() - 1) bad_code();
        handlers_.pop_back();
        NEXT;
    op_ENDFIN : {
        // Either goes on after the block, jumps at the cost of one step, or raises the error
        // again.
        const XInstr *to = end_finally(S(a), code);
        if (!to) NEXT;
        if (--left == 0) step_limit();
        ip = to;
        DISPATCH();
    }
    } catch (...) {
        // The handler that failed is where ip points: it moves on only
        // when an instruction has done its work.
        steps_left_ = left;
        cur_ = ip;
        throw;
    }
#undef S
#undef DISPATCH
#undef NEXT
#undef JUMP
}

}  // namespace pscript::detail

// ---------------------------------------------------------------- Call

namespace pscript {

using detail::Tag;
using detail::Value;

// The number of arguments passed to the host routine.
std::size_t Call::size() const { return s_.n; }

// A missing argument or one of the wrong kind gives an empty view and a refusal, which
// Machine::host raises as a script error once the host returns. Messages count arguments from 1.
std::string_view Call::string(std::size_t index) const {
    if (index >= s_.n || s_.args[index].tag != Tag::Str) {
        s_.refuse(s_.import->name + ": argument " + std::to_string(index + 1) + " is not a string");
        return {};
    }
    return detail::str_view(s_.args[index]);
}

// As for string: 0 and a refusal for a missing or non-integer argument.
std::int64_t Call::integer(std::size_t index) const {
    if (index >= s_.n || s_.args[index].tag != Tag::Int) {
        s_.refuse(s_.import->name + ": argument " + std::to_string(index + 1) + " is not an integer");
        return 0;
    }
    return s_.args[index].i;
}

// An integer argument is accepted and converted to double.
double Call::real(std::size_t index) const {
    if (index < s_.n && s_.args[index].tag == Tag::Float) return s_.args[index].f;
    if (index < s_.n && s_.args[index].tag == Tag::Int) return static_cast<double>(s_.args[index].i);
    s_.refuse(s_.import->name + ": argument " + std::to_string(index + 1) + " is not a number");
    return 0;
}

// Accepted only when the import returns a string. A failed allocation, such as one over the memory
// limit, becomes a refusal marked fatal, so no try block catches it.
void Call::set_result(std::string_view value) {
    if (static_cast<detail::HostKind>(s_.import->result) != detail::HostKind::Str) {
        s_.refuse(s_.import->name + " does not return a string");
        return;
    }
    try {
        s_.result =
            value.empty() ? Value::object(Tag::Str, nullptr) : Value::object(Tag::Str, s_.heap->new_string(value));
        s_.has_result = true;
    } catch (const detail::ScriptError &e) {
        s_.refuse(e.text);
        s_.fatal = true;
    }
}

// An integer suits an Int, Bool or Float result; a Bool result is made 0 or 1, so 5 gives 1, and
// any other kind is refused.
void Call::set_result(std::int64_t value) {
    switch (static_cast<detail::HostKind>(s_.import->result)) {
        case detail::HostKind::Int: s_.result = Value::integer(value); break;
        case detail::HostKind::Bool: s_.result = Value::integer(value != 0 ? 1 : 0); break;
        case detail::HostKind::Float: s_.result = Value::real(static_cast<double>(value)); break;
        default: s_.refuse(s_.import->name + " does not return an integer"); return;
    }
    s_.has_result = true;
}

// Only a finite value for a Float result is accepted.
void Call::set_result(double value) {
    if (static_cast<detail::HostKind>(s_.import->result) != detail::HostKind::Float || !std::isfinite(value)) {
        s_.refuse(s_.import->name + " does not return this float");
        return;
    }
    s_.result = Value::real(value);
    s_.has_result = true;
}

// A Boolean may be the result of a Bool or an Int import, stored as 0 or 1.
void Call::set_result(bool value) {
    const detail::HostKind k = static_cast<detail::HostKind>(s_.import->result);
    if (k != detail::HostKind::Bool && k != detail::HostKind::Int) {
        s_.refuse(s_.import->name + " does not return a Boolean");
        return;
    }
    s_.result = Value::integer(value ? 1 : 0);
    s_.has_result = true;
}

// Records the message as a refusal, which Machine::host raises as a script error after the host
// returns.
void Call::fail(std::string message) { s_.refuse(std::move(message)); }

}  // namespace pscript
