// Code generation: frames, temporaries, constants, places and expressions.
#include <algorithm>

#include "translator.h"
#include "value.h"

namespace pscript::detail {

namespace {

// Constant slots are numbered from kConstMark while a routine is compiled and
// moved behind its variables when it is finished (see end_frame).
constexpr std::int32_t kConstMark = 1 << 30;
// Limit on the slots a routine's frame may use. temp and const_slot check against it. Because it
// is far below kConstMark, any operand at or above kConstMark can only be a constant position,
// never a real slot.
constexpr std::uint32_t kMaxFrameSlots = 1u << 22;
// Cap on the total instruction count. emit checks it before each push, so code_ never grows past
// it.
constexpr std::size_t kMaxCode = 1u << 22;

// Slot numbers are unsigned but the instruction fields are signed 32-bit, so every slot goes
// through this cast before it is stored in a, b or c.
std::int32_t i32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Gives the operand that holds the jump target. JMP keeps it in a. JT and JF keep it in b, after
// the tested slot. The compare jumps keep it in c, after the two compared slots. jump_to and
// emit_jump depend on this mapping.
int jump_operand(Op op) {
    switch (op) {
        case Op::JMP: return 0;
        case Op::JT:
        case Op::JF: return 1;
        default: return 2;
    }
}

// Maps each compare jump to the one taken in exactly the opposite case. gen_cond uses it to jump
// when a comparison is false, e.g. JLT becomes JGE. Only the six compare jumps are passed in.
Op inverse(Op op) {
    switch (op) {
        case Op::JEQ: return Op::JNE;
        case Op::JNE: return Op::JEQ;
        case Op::JLT: return Op::JGE;
        case Op::JGE: return Op::JLT;
        case Op::JGT: return Op::JLE;
        default: return Op::JGT;  // JLE
    }
}

// The compare opcodes come in groups of six, in the order of the tokens below.
int compare_index(Tok op) {
    // The result is added to the first opcode of a group (EQI, EQF, EQS or JEQ) by offset, so the
    // order here must match the opcode order. Eq gives 0 and Ge gives 5.
    switch (op) {
        case Tok::Eq: return 0;
        case Tok::Ne: return 1;
        case Tok::Lt: return 2;
        case Tok::Le: return 3;
        case Tok::Gt: return 4;
        default: return 5;  // Ge
    }
}

// Relies on each group of opcodes being contiguous in the enum. For example, offset(Op::JEQ,
// compare_index(Tok::Lt)) is JEQ + 2, the less-than jump.
Op offset(Op base, int k) { return static_cast<Op>(static_cast<int>(base) + k); }

// Kinds whose comparisons gen_cond can turn straight into compare-and-jump instructions. Other
// kinds, such as Float and String, are first computed as a boolean and then tested with JT or JF.
bool int_like(TK k) { return k == TK::Int || k == TK::Char || k == TK::Bool; }

// Run-time tag of a scalar slot. Every kind other than Float, String and DynArray, including Int,
// Char and Bool, is tagged Int. The tag keys the constant pool and the layout runs.
std::uint8_t slot_tag(const Type *t) {
    switch (t->kind) {
        case TK::Float: return static_cast<std::uint8_t>(Tag::Float);
        case TK::String: return static_cast<std::uint8_t>(Tag::Str);
        case TK::DynArray: return static_cast<std::uint8_t>(Tag::Arr);
        default: return static_cast<std::uint8_t>(Tag::Int);
    }
}

}  // namespace

// ---------------------------------------------------------------- emitting

std::uint32_t Translator::emit(Op op, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    if (code_.size() >= kMaxCode) error("Program too large");
    // A line-table entry is added only when the source line changes. It maps the pc of the
    // instruction about to be pushed to that line, so a run of instructions from one line shares
    // one entry.
    if (cur_line_ != last_line_) {
        prog_.lines.push_back({here(), static_cast<std::uint32_t>(cur_line_)});
        last_line_ = cur_line_;
    }
    Instr in;
    in.op = op;
    // d is stored in 16 bits, which is why bounds_index stops below 0xFFFF: its index travels in d
    // of REFIDX.
    in.d = static_cast<std::uint16_t>(d);
    in.a = a;
    in.b = b;
    in.c = c;
    code_.push_back(in);
    // Returns the pc of the instruction just appended. Callers such as emit_jump use it to patch
    // an operand later.
    return here() - 1;
}

// If the label is already placed (a backward jump), the target operand is written now. Otherwise
// the (pc, operand) pair is queued until place_label runs. k selects a, b or c.
void Translator::jump_to(Label &l, std::uint32_t pc, int k) {
    if (l.at >= 0) {
        std::int32_t *ops[3] = {&code_[pc].a, &code_[pc].b, &code_[pc].c};
        *ops[k] = static_cast<std::int32_t>(l.at);
    } else {
        l.uses.emplace_back(pc, k);
    }
}

// Binds the label to the pc of the next instruction to be emitted and patches every queued forward
// use. The list is cleared so no use is patched twice.
void Translator::place_label(Label &l) {
    l.at = here();
    for (const auto &[pc, k] : l.uses) jump_to(l, pc, k);
    l.uses.clear();
}

// The target operand is emitted as 0 and then filled in by jump_to. a and b are passed only to ops
// that have them in front of the target.
void Translator::emit_jump(Op op, Label &l, std::int32_t a, std::int32_t b) {
    const int k = jump_operand(op);
    const std::uint32_t pc = k == 0 ? emit(op) : k == 1 ? emit(op, a) : emit(op, a, b);
    jump_to(l, pc, k);
}

// Bump allocation of n consecutive slots from the frame top. max_top keeps the high-water mark,
// which becomes the routine's slot count. The check uses 64 bits so top + n cannot wrap. Example:
// with top 10, temp(3) returns 10 and leaves top at 13.
std::uint32_t Translator::temp(std::uint32_t n) {
    const std::uint32_t t = frame_.top;
    if (static_cast<std::uint64_t>(t) + n > kMaxFrameSlots) error("Routine too large");
    frame_.top += n;
    frame_.max_top = std::max(frame_.max_top, frame_.top);
    return t;
}

// Program-wide constant pool, deduplicated by (tag, key). Strings are keyed by their content,
// floats by their raw bytes (so 0.0 and -0.0 are separate entries), and integers by their decimal
// text. Returns the index in prog_.constants.
std::uint32_t Translator::pool(std::uint8_t tag, const CV &v) {
    std::string key;
    if (tag == static_cast<std::uint8_t>(Tag::Str))
        key = v.s;
    else if (tag == static_cast<std::uint8_t>(Tag::Float))
        key.assign(reinterpret_cast<const char *>(&v.f), sizeof v.f);
    else
        key = std::to_string(v.i);
    // The index is inserted as a placeholder 0 and set only when the key is new. A repeated
    // constant therefore returns the earlier index and adds nothing to prog_.constants.
    auto [it, added] = pool_index_.emplace(std::make_pair(static_cast<int>(tag), key), 0);
    if (added) {
        it->second = static_cast<int>(prog_.constants.size());
        Constant c;
        c.tag = tag;
        // All three value fields are copied whatever the tag.
        c.i = v.i;
        c.f = v.f;
        c.s = v.s;
        prog_.constants.push_back(std::move(c));
    }
    return static_cast<std::uint32_t>(it->second);
}

// Gives a routine-local position for a pool constant. Each distinct constant gets one position, in
// first-use order, returned as kConstMark + position. end_frame rewrites it to a real slot.
// Example: the first constant used becomes kConstMark + 0, which later becomes slot locals_end.
std::uint32_t Translator::const_slot(const Type *t, const CV &v) {
    const std::uint32_t k = pool(slot_tag(t), v);
    // Reuses the existing position if this routine has already used the constant.
    auto [it, added] = frame_.const_index.emplace(k, static_cast<std::uint32_t>(frame_.consts.size()));
    if (added) {
        if (frame_.consts.size() >= kMaxFrameSlots) error("Routine too large");
        frame_.consts.push_back(k);
    }
    return static_cast<std::uint32_t>(kConstMark) + it->second;
}

// Integer constants are made with the 64-bit int type, so they get the Int tag.
std::uint32_t Translator::const_slot_int(std::int64_t v) {
    CV c;
    c.i = v;
    return const_slot(t_int64_, c);
}

// Resets all per-routine state. Slots below locals_end belong to the variables, and temporaries
// start at locals_end.
void Translator::begin_frame(RoutineDecl *d, std::uint32_t locals_end) {
    frame_ = FrameState{};
    frame_.decl = d;
    frame_.locals_end = frame_.top = frame_.max_top = locals_end;
}

void Translator::end_frame(Routine &r, std::uint32_t entry) {
    const std::uint32_t end = here();
    const std::uint32_t nconsts = static_cast<std::uint32_t>(frame_.consts.size());
    const std::uint32_t le = frame_.locals_end;
    // The constants go right behind the variables, the temporaries behind them.
    for (std::uint32_t pc = entry; pc < end; ++pc) {
        Instr &in = code_[pc];
        std::int32_t *ops[3] = {&in.a, &in.b, &in.c};
        const OpInfo &info = kOpInfo[static_cast<int>(in.op)];
        // Example: with locals_end 5 and two constants, kConstMark + 1 becomes slot 6, temporary
        // slot 5 becomes 7, and local slot 3 is unchanged.
        for (int k = 0; k < 3; ++k) {  // d is never a slot
            // Only operands described as Slot or Base hold slot numbers. Jump targets, counts and
            // table indices must not be shifted.
            if (info.kind[k] != Opnd::Slot && info.kind[k] != Opnd::Base) continue;
            std::int32_t &x = *ops[k];
            if (x >= kConstMark)
                x = static_cast<std::int32_t>(le) + (x - kConstMark);
            else if (x >= static_cast<std::int32_t>(le))
                x += static_cast<std::int32_t>(nconsts);
        }
    }
    // Jump threading runs after relocation, on this routine's code only. It changes only jump
    // targets and copies of RET instructions.
    thread_jumps(entry, end);
    r.entry = entry;
    r.end = end;
    // The frame holds the highest slot the locals and temporaries reached, plus one slot per
    // constant.
    r.nslots = frame_.max_top + nconsts;
    // No decl, or a routine without a result, gives 0 result slots.
    r.nresult = frame_.decl && frame_.decl->result ? frame_.decl->result->slots : 0;
    r.init = frame_.init;
    // cbase is the first constant slot. consts lists the pool indices in slot order from there.
    r.cbase = le;
    r.consts = frame_.consts;
}

// A jump to a jump goes straight to the final target; a jump to a return
// becomes a return. (Nothing else may be copied: a conditional instruction
// would fall through to the wrong place.)
void Translator::thread_jumps(std::uint32_t entry, std::uint32_t end) {
    // Follows chains of unconditional jumps for at most 8 hops. The bound also ends the walk if
    // the JMPs form a cycle.
    auto final_target = [&](std::int32_t t) {
        for (int hops = 0; hops < 8 && code_[static_cast<std::size_t>(t)].op == Op::JMP; ++hops) {
            t = code_[static_cast<std::size_t>(t)].a;
        }
        return t;
    };
    for (std::uint32_t pc = entry; pc < end; ++pc) {
        Instr &in = code_[pc];
        // k is the operand kind from jump_operand: 0 for JMP, 1 for JT/JF. The compare jumps are
        // handled in the last branch.
        const int k = in.op == Op::JMP ? 0 : (in.op == Op::JT || in.op == Op::JF) ? 1 : -1;
        if (k == 0) {
            in.a = final_target(in.a);
            const Instr &to = code_[static_cast<std::size_t>(in.a)];
            // A JMP landing on RET is replaced by a copy of that RET. Nothing falls through after
            // a RET, so the copy behaves the same as jumping to it.
            if (to.op == Op::RET) in = to;
        } else if (k == 1) {
            in.b = final_target(in.b);
        } else if (in.op >= Op::JEQ && in.op <= Op::JGE) {
            in.c = final_target(in.c);
        }
    }
}

// ---------------------------------------------------------------- types at run time

void Translator::type_runs(const Type *t, std::vector<TagRun> &runs) const {
    // Adjacent runs with the same tag are merged. Example: a record of int, int, string gives
    // (Int, 2), (Str, 1).
    auto push = [&](std::uint8_t tag, std::uint32_t n) {
        if (!runs.empty() && runs.back().tag == tag)
            runs.back().count += n;
        else
            runs.push_back({tag, n});
    };
    switch (t->kind) {
        case TK::StaticArray: {
            // Bounds are inclusive: array[1..10] has 10 elements.
            const std::uint32_t len = static_cast<std::uint32_t>(t->hi - t->lo + 1);
            const TK ek = t->elem->kind;
            // Arrays of scalars add one run of len slots. Arrays of arrays or records repeat the
            // element's runs once per element, so the runs follow slot order.
            if (ek != TK::StaticArray && ek != TK::Record) {
                push(slot_tag(t->elem), len);
            } else {
                for (std::uint32_t k = 0; k < len; ++k) type_runs(t->elem, runs);
            }
            break;
        }
        case TK::Record:
            for (const Field &f : t->fields) type_runs(f.type, runs);
            break;
        default: push(slot_tag(t), 1); break;
    }
}

// Each array type gets one bounds entry (lo, hi, element slots), cached in the type itself. REFIDX
// carries the index in its 16-bit d field.
int Translator::bounds_index(const Type *t) {
    if (t->bounds < 0) {
        if (prog_.bounds.size() >= 0xFFFF) error("Too many array types");
        t->bounds = static_cast<int>(prog_.bounds.size());
        prog_.bounds.push_back({t->lo, t->hi, t->elem->slots});
    }
    return t->bounds;
}

// Computed once per type and cached in t->layout. Later calls return the same index.
int Translator::layout_index(const Type *t) {
    if (t->layout < 0) {
        Layout l;
        type_runs(t, l.runs);
        t->layout = static_cast<int>(prog_.layouts.size());
        prog_.layouts.push_back(std::move(l));
    }
    return t->layout;
}

void Translator::narrow_if_needed(const Type *t, std::uint32_t slot) {
    const IntRange r = t->range;
    if (r == IntRange::S64 || r == IntRange::S32) return;  // 32-bit operations already wrap
    emit(Op::NARROW, i32(slot), i32(slot), static_cast<std::int32_t>(r));
}

// ---------------------------------------------------------------- places

Place Translator::place(Expr *e) {
    // Finds where a designator's value lives. It can be a frame slot, a global slot, or a
    // reference held in a slot plus an offset. Fields and constant indexes are folded into the
    // slot or offset without emitting code.
    switch (e->kind) {
        case EK::Var: {
            const Symbol *s = e->sym;
            // Such a symbol's slot holds a reference, so its value is reached through that
            // reference at offset 0.
            if (s->where == Symbol::Where::Ref) return {Place::K::Ref, s->slot, 0};
            // Globals are plain slots while main is compiled. Other routines reach them with
            // GETG/SETG-style instructions.
            if (s->where == Symbol::Where::Global && !in_main()) return {Place::K::Global, s->slot, 0};
            return {Place::K::Slot, s->slot, 0};
        }
        case EK::Field: {
            Place p = place(e->a);
            if (p.k == Place::K::Ref)
                p.off += e->offset;
            else
                p.slot += e->offset;
            return p;
        }
        case EK::Index: {
            const Type *base = e->a->type;
            // Dynamic array elements are always reached through a reference that REFDYN computes
            // at run time into a new temporary.
            if (base->kind == TK::DynArray) {
                const std::uint32_t arr = operand(e->a);
                const std::uint32_t idx = operand(e->b);
                const std::uint32_t r = temp();
                emit(Op::REFDYN, i32(r), i32(arr), i32(idx));
                return {Place::K::Ref, r, 0};
            }
            Place p = place(e->a);
            if (e->b->kind == EK::Const) {
                // A constant index is folded into the position. Example: for array[1..5] of a
                // 3-slot record, index 4 gives (4 - 1) * 3 = 9.
                const std::uint32_t off = static_cast<std::uint32_t>(e->b->value.i - base->lo) * base->elem->slots;
                if (p.k == Place::K::Ref)
                    p.off += off;
                else
                    p.slot += off;
                return p;
            }
            // For a run-time index, the base is made into a reference in r. REFIDX then moves r to
            // the element, using the type's bounds entry.
            const std::uint32_t r = temp();
            make_ref(p, r);
            const std::uint32_t idx = operand(e->b);
            emit(Op::REFIDX, i32(r), i32(idx), 0, bounds_index(base));
            return {Place::K::Ref, r, 0};
        }
        // Anything that is not a designator goes to struct_value, which handles call results.
        default: return struct_value(e);
    }
}

Place Translator::struct_value(Expr *e) {
    // A call's result sits at the start of its call area, so it can be used as a slot place.
    if (e->kind == EK::Call) return {Place::K::Slot, gen_call(e), 0};
    if (e->kind == EK::Var || e->kind == EK::Field || e->kind == EK::Index) return place(e);
    error_at(e->line, e->column, "Internal error: no place for this expression");
}

// Writes into dst a reference to the place. For a Ref place, the reference is copied if needed and
// then moved by the offset with REFFLD.
void Translator::make_ref(const Place &p, std::uint32_t dst) {
    switch (p.k) {
        case Place::K::Slot: emit(Op::REFL, i32(dst), i32(p.slot)); return;
        case Place::K::Global: emit(Op::REFG, i32(dst), i32(p.slot)); return;
        case Place::K::Ref:
            if (p.slot != dst) emit(Op::MOV, i32(dst), i32(p.slot));
            if (p.off) emit(Op::REFFLD, i32(dst), i32(p.off));
            return;
    }
}

// LOADRN and STORERN take a bare reference, so a Ref place with an offset is folded into a new
// temporary first. Other places are returned unchanged.
Place Translator::normalize(const Place &p) {
    if (p.k != Place::K::Ref || p.off == 0) return p;
    const std::uint32_t t = temp();
    make_ref(p, t);
    return {Place::K::Ref, t, 0};
}

// Moves one slot's value from the place into dst. A frame slot that is already dst emits nothing.
void Translator::load(const Place &p, std::uint32_t dst) {
    switch (p.k) {
        case Place::K::Slot:
            if (p.slot != dst) emit(Op::MOV, i32(dst), i32(p.slot));
            return;
        case Place::K::Global: emit(Op::GETG, i32(dst), i32(p.slot)); return;
        case Place::K::Ref: emit(Op::LOADR, i32(dst), i32(p.slot), i32(p.off)); return;
    }
}

// Mirror of load: one slot from src into the place. A slot store onto itself emits nothing.
void Translator::store(const Place &p, std::uint32_t src) {
    switch (p.k) {
        case Place::K::Slot:
            if (p.slot != src) emit(Op::MOV, i32(p.slot), i32(src));
            return;
        case Place::K::Global: emit(Op::SETG, i32(p.slot), i32(src)); return;
        case Place::K::Ref: emit(Op::STORER, i32(p.slot), i32(src), i32(p.off)); return;
    }
}

void Translator::copy(const Place &dst, const Place &src, std::uint32_t n) {
    using K = Place::K;
    // Copies n consecutive slots. Zero slots emit nothing.
    if (n == 0) return;
    if (dst.k == K::Slot && src.k == K::Slot) {
        if (dst.slot != src.slot) emit(Op::MOVN, i32(dst.slot), i32(src.slot), i32(n));
    } else if (dst.k == K::Slot && src.k == K::Global) {
        emit(Op::GETGN, i32(dst.slot), i32(src.slot), i32(n));
    } else if (dst.k == K::Global && src.k == K::Slot) {
        emit(Op::SETGN, i32(dst.slot), i32(src.slot), i32(n));
    } else if (dst.k == K::Slot && src.k == K::Ref) {
        emit(Op::LOADRN, i32(dst.slot), i32(normalize(src).slot), i32(n));
    } else if (dst.k == K::Ref && src.k == K::Slot) {
        emit(Op::STORERN, i32(normalize(dst).slot), i32(src.slot), i32(n));
    } else {
        // Every pair without a direct instruction (Ref to Ref, Global to Global, Global to Ref,
        // Ref to Global) goes through n temporaries. Each half of the trip is one of the direct
        // cases above.
        const std::uint32_t t = temp(n);
        copy({K::Slot, t, 0}, src, n);
        copy(dst, {K::Slot, t, 0}, n);
    }
}

// ---------------------------------------------------------------- expressions

std::uint32_t Translator::operand(Expr *e) {
    while (e->kind == EK::Conv && e->conv == Conv::Retype) e = e->a;
    // Retype conversions were stripped above. Constants are read straight from their constant
    // slot. Nil and dynamic-array constants have no pool entry and fall through to gen, which
    // emits NILA.
    if (e->kind == EK::Const && e->type->kind != TK::DynArray && e->type->kind != TK::Nil) {
        return const_slot(e->type, e->value);
    }
    // A designator held in a frame slot is used in place, with no copy emitted. Globals and
    // references are loaded into a temporary.
    if (e->kind == EK::Var || e->kind == EK::Field || e->kind == EK::Index) {
        const Place p = place(e);
        if (p.k == Place::K::Slot) return p.slot;
        const std::uint32_t t = temp();
        load(p, t);
        return t;
    }
    // Calls leave their result where their arguments were.
    if (e->kind == EK::Call) return gen_call(e);
    // CALLB standard routines leave their result in their argument area, so no further temporary
    // is needed.
    if (is_std_call(e)) return std_call(e);
    const std::uint32_t t = temp();
    gen(e, t);
    return t;
}

// Whether s := s + p1 + ... + pn can append the parts to s one by one: no
// part may call a routine of the script (it could change s), and with more
// than one part no part may read s, or a variable that may be s under
// another name (a var parameter, or a global while s is a var parameter).
bool Translator::append_chain(Expr *e, const Symbol *target, std::vector<Expr *> &parts) const {
    // Walks down the left spine of the + chain, collecting right operands from last to first.
    // Example: for s + a + b, reversed is [b, a], e ends at s, and parts becomes [a, b].
    std::vector<Expr *> reversed;
    while (e->kind == EK::Binary && e->op == Tok::Plus && e->type->kind == TK::String) {
        reversed.push_back(e->b);
        e = e->a;
    }
    // There must be at least one +, and the leftmost operand must be the target variable itself.
    if (reversed.empty() || e->kind != EK::Var || e->sym != target) return false;
    for (Expr *part : reversed) {
        if (part->has_user_call) return false;
        if (reversed.size() > 1 && may_alias(part, target)) return false;
    }
    parts.assign(reversed.rbegin(), reversed.rend());
    return true;
}

bool Translator::may_alias(const Expr *e, const Symbol *target) {
    // Recurses through a, b and args. Any variable matching the rules makes the whole expression
    // count as possibly aliasing.
    if (!e) return false;
    if (e->kind == EK::Var) {
        const Symbol *s = e->sym;
        if (s == target) return true;
        if (target->where != Symbol::Where::Local && s->where == Symbol::Where::Ref) return true;
        if (target->where == Symbol::Where::Ref && s->where == Symbol::Where::Global) return true;
    }
    if (may_alias(e->a, target) || may_alias(e->b, target)) return true;
    for (const Expr *c : e->args) {
        if (may_alias(c, target)) return true;
    }
    return false;
}

std::uint32_t Translator::gen_call(Expr *e) {
    const RoutineDecl *d = e->routine;
    cur_line_ = e->line;
    // Host routines get their arguments evaluated one per slot into an area of at least one slot,
    // so a call with no arguments still has a slot for its result. The result is read from the
    // start of the area.
    if (d->host) {
        const std::uint32_t n = static_cast<std::uint32_t>(e->args.size());
        const std::uint32_t area = temp(std::max<std::uint32_t>(n, 1));
        for (std::uint32_t k = 0; k < n; ++k) gen(e->args[k], area + k);
        // Evaluating the arguments changes cur_line_, so it is reset to make the call instruction
        // map to the call's line.
        cur_line_ = e->line;
        emit(Op::CALLH, d->index, i32(area), i32(n));
        // Integer results from host routines are cut to the declared result range, as with other
        // narrowed values.
        if (d->result && d->result->kind == TK::Int) narrow_if_needed(d->result, area);
        return area;
    }
    // Structured values passed by reference are made before the frame's
    // area is taken: the callee's frame must not cover them.
    std::vector<Place> early(e->args.size());
    // Only const parameters passed by reference whose argument is not a designator need a value
    // made first.
    for (std::size_t k = 0; k < e->args.size(); ++k) {
        const Param &p = d->params[k];
        if (p.mode == Param::Mode::Const && p.by_ref() && !is_designator(e->args[k])) {
            early[k] = struct_value(e->args[k]);
        }
    }
    // Call area layout: result slots first, then each parameter's slots in order. Example: a
    // 1-slot result and parameters of 1 and 3 slots give a 5-slot area, with the parameters at
    // area + 1 and area + 2.
    std::uint32_t size = d->result ? d->result->slots : 0;
    for (const Param &p : d->params) size += p.slots();
    const std::uint32_t area = temp(size);
    std::uint32_t slot = area + (d->result ? d->result->slots : 0);
    for (std::size_t k = 0; k < e->args.size(); ++k) {
        const Param &p = d->params[k];
        Expr *a = e->args[k];
        // Var parameters get a reference to the argument's place. Other by-reference parameters
        // get a reference to the designator or to the value made early. Records and static arrays
        // passed by value are copied slot by slot. Scalars are evaluated into their slot.
        if (p.mode == Param::Mode::Var)
            make_ref(place(a), slot);
        else if (p.by_ref())
            make_ref(is_designator(a) ? place(a) : early[k], slot);
        else if (p.type->kind == TK::Record || p.type->kind == TK::StaticArray) {
            copy({Place::K::Slot, slot, 0}, struct_value(a), p.type->slots);
        } else {
            gen(a, slot);
        }
        slot += p.slots();
    }
    cur_line_ = e->line;
    emit(Op::CALL, d->index, i32(area));
    return area;
}

// Length, Chr, Sqr and ExceptionMessage are emitted as single instructions. All other standard
// routines go through std_call.
void Translator::gen_std(Expr *e, std::uint32_t dst) {
    const TK k0 = e->args.empty() ? TK::Void : e->args[0]->type->kind;
    const bool w32 = e->type->kind == TK::Int && e->type->range == IntRange::S32;
    switch (e->std) {
        case Std::Length: emit(Op::LEN, i32(dst), i32(operand(e->args[0]))); return;
        case Std::Chr: emit(Op::CHR, i32(dst), i32(operand(e->args[0]))); return;
        case Std::Sqr: {
            const std::uint32_t a = operand(e->args[0]);
            // Sqr multiplies the operand by itself. Float arguments use FMUL; 32-bit integer
            // results use the wrapping 32-bit multiply.
            emit(k0 == TK::Float ? Op::FMUL : w32 ? Op::MUL32 : Op::MUL64, i32(dst), i32(a), i32(a));
            return;
        }
        // The message is copied from the slot recorded in e->offset.
        case Std::ExceptionMessage: emit(Op::MOV, i32(dst), i32(e->offset)); return;
        default: {
            const std::uint32_t area = std_call(e);
            // The result is copied from the call area only when the area is not already dst.
            if (area != dst) emit(Op::MOVE, i32(dst), i32(area));
            return;
        }
    }
}

// Must name exactly the standard routines that gen_std does not emit inline. operand uses it to
// take the area of std_call directly.
bool Translator::is_std_call(const Expr *e) {
    return e->kind == EK::Std && e->std != Std::Length && e->std != Std::Chr && e->std != Std::Sqr &&
           e->std != Std::ExceptionMessage;
}

// A standard routine run by CALLB: the arguments go to an area of
// temporaries, where the result comes back.
std::uint32_t Translator::std_call(Expr *e) {
    const TK k0 = e->args.empty() ? TK::Void : e->args[0]->type->kind;
    const bool w32 = e->type->kind == TK::Int && e->type->range == IntRange::S32;
    // The initial value is always replaced or the switch reports an error.
    Builtin b = Builtin::IntToStr;
    switch (e->std) {
        case Std::IntToStr: b = Builtin::IntToStr; break;
        case Std::StrToInt: b = Builtin::StrToInt; break;
        case Std::StrToInt64: b = Builtin::StrToInt64; break;
        case Std::StrToIntDef: b = Builtin::StrToIntDef; break;
        case Std::FloatToStr: b = Builtin::FloatToStr; break;
        case Std::StrToFloat: b = Builtin::StrToFloat; break;
        case Std::Format: b = Builtin::Format; break;
        case Std::Copy: b = Builtin::Copy; break;
        case Std::Pos: b = Builtin::Pos; break;
        case Std::UpperCase: b = Builtin::UpperCase; break;
        case Std::LowerCase: b = Builtin::LowerCase; break;
        case Std::Trim: b = Builtin::Trim; break;
        case Std::TrimLeft: b = Builtin::TrimLeft; break;
        case Std::TrimRight: b = Builtin::TrimRight; break;
        case Std::StringReplace: b = Builtin::StringReplace; break;
        case Std::Round: b = Builtin::Round; break;
        case Std::Trunc: b = Builtin::Trunc; break;
        case Std::Sqrt: b = Builtin::Sqrt; break;
        // Abs is chosen by the argument's kind; Min and Max by the result's kind.
        case Std::Abs: b = k0 == TK::Float ? Builtin::AbsF : Builtin::AbsI; break;
        case Std::Min: b = e->type->kind == TK::Float ? Builtin::MinF : Builtin::MinI; break;
        case Std::Max: b = e->type->kind == TK::Float ? Builtin::MaxF : Builtin::MaxI; break;
        default: error_at(e->line, e->column, "Internal error: standard routine without code");
    }
    const std::uint32_t n = static_cast<std::uint32_t>(e->args.size());
    // Same area convention as host calls: arguments in consecutive slots, at least one slot,
    // result at the start.
    const std::uint32_t area = temp(std::max<std::uint32_t>(n, 1));
    for (std::uint32_t k = 0; k < n; ++k) gen(e->args[k], area + k);
    cur_line_ = e->line;
    emit(Op::CALLB, static_cast<std::int32_t>(b), i32(area), i32(n));
    // Only integer Abs with a 32-bit result is narrowed back to 32 bits.
    if (b == Builtin::AbsI && w32) emit(Op::NARROW, i32(area), i32(area), static_cast<std::int32_t>(IntRange::S32));
    return area;
}

// Evaluates e into slot dst. The kinds handled by the final block (In, and boolean and/or) break
// out of the switch instead of returning.
void Translator::gen(Expr *e, std::uint32_t dst) {
    cur_line_ = e->line;
    switch (e->kind) {
        case EK::Const:
            // Nil and dynamic-array constants have no pool entry. NILA sets dst to an empty value
            // instead.
            if (e->type->kind == TK::DynArray || e->type->kind == TK::Nil)
                emit(Op::NILA, i32(dst));
            else
                emit(Op::MOV, i32(dst), i32(const_slot(e->type, e->value)));
            return;
        case EK::Var:
        case EK::Field:
        case EK::Index: load(place(e), dst); return;
        case EK::StrIndex: {
            const std::uint32_t s = operand(e->a);
            const std::uint32_t i = operand(e->b);
            cur_line_ = e->line;
            emit(Op::STRCHR, i32(dst), i32(s), i32(i));
            return;
        }
        case EK::Call: {
            const std::uint32_t area = gen_call(e);
            if (area != dst) emit(Op::MOVE, i32(dst), i32(area));
            return;
        }
        case EK::Std: gen_std(e, dst); return;
        case EK::Conv:
            switch (e->conv) {
                case Conv::IntToFloat: emit(Op::I2F, i32(dst), i32(operand(e->a))); return;
                case Conv::CharToStr: emit(Op::CHR2S, i32(dst), i32(operand(e->a))); return;
                // The value is computed in full and then cut to the target type's range.
                case Conv::Narrow:
                    gen(e->a, dst);
                    emit(Op::NARROW, i32(dst), i32(dst), static_cast<std::int32_t>(e->type->range));
                    return;
                case Conv::Single:
                    gen(e->a, dst);
                    emit(Op::SINGLE, i32(dst), i32(dst));
                    return;
                case Conv::Retype: gen(e->a, dst); return;
            }
            return;
        case EK::Unary: {
            const std::uint32_t a = operand(e->a);
            cur_line_ = e->line;
            // On booleans, not is logical (BNOT). On integers it is bitwise (NOT).
            if (e->op == Tok::Not)
                emit(e->type->kind == TK::Bool ? Op::BNOT : Op::NOT, i32(dst), i32(a));
            else if (e->type->kind == TK::Float)
                emit(Op::FNEG, i32(dst), i32(a));
            else
                emit(e->type->range == IntRange::S32 ? Op::NEG32 : Op::NEG64, i32(dst), i32(a));
            return;
        }
        case EK::In: break;
        case EK::Binary: {
            const Tok op = e->op;
            const bool boolean = e->type->kind == TK::Bool && e->a->type->kind == TK::Bool;
            if (boolean && (op == Tok::And || op == Tok::Or)) break;  // short-circuit, below
            // a + b + c is flattened into parts in source order. Example: CONCAT t, a, b, then
            // APPEND t, c, then MOVE dst, t. With more than two parts the string is built in a
            // temporary, so dst is written only once, after every part has been read.
            if (e->type->kind == TK::String) {
                // a + b + c ...: one new string, appended to.
                std::vector<Expr *> parts;
                Expr *x = e;
                while (x->kind == EK::Binary && x->op == Tok::Plus && x->type->kind == TK::String) {
                    parts.push_back(x->b);
                    x = x->a;
                }
                parts.push_back(x);
                std::reverse(parts.begin(), parts.end());
                const std::uint32_t first = operand(parts[0]);
                const std::uint32_t second = operand(parts[1]);
                const std::uint32_t t = parts.size() > 2 ? temp() : dst;
                cur_line_ = e->line;
                emit(Op::CONCAT, i32(t), i32(first), i32(second));
                for (std::size_t k = 2; k < parts.size(); ++k) emit(Op::APPEND, i32(t), i32(operand(parts[k])));
                if (t != dst) emit(Op::MOVE, i32(dst), i32(t));
                return;
            }
            const std::uint32_t a = operand(e->a);
            const std::uint32_t b = operand(e->b);
            cur_line_ = e->line;
            const TK ka = e->a->type->kind;
            // Comparisons pick the group by operand kind (float, string, or integer-like) and the
            // opcode within it by compare_index.
            if (e->type->kind == TK::Bool && op != Tok::And && op != Tok::Or && op != Tok::Xor) {
                const Op base = ka == TK::Float ? Op::EQF : ka == TK::String ? Op::EQS : Op::EQI;
                emit(offset(base, compare_index(op)), i32(dst), i32(a), i32(b));
                return;
            }
            // Float arithmetic treats any token other than +, - and * as division. Integer ops use
            // the 32-bit form when the result range is S32. And, Or and Xor here are bitwise,
            // since boolean and/or have already broken out and boolean xor also lands here.
            Op code = Op::ADD64;
            if (e->type->kind == TK::Float) {
                code = op == Tok::Plus ? Op::FADD : op == Tok::Minus ? Op::FSUB : op == Tok::Star ? Op::FMUL : Op::FDIV;
            } else {
                const bool w32 = e->type->range == IntRange::S32;
                switch (op) {
                    case Tok::Plus: code = w32 ? Op::ADD32 : Op::ADD64; break;
                    case Tok::Minus: code = w32 ? Op::SUB32 : Op::SUB64; break;
                    case Tok::Star: code = w32 ? Op::MUL32 : Op::MUL64; break;
                    case Tok::Div: code = w32 ? Op::DIV32 : Op::DIV64; break;
                    case Tok::Mod: code = w32 ? Op::MOD32 : Op::MOD64; break;
                    case Tok::Shl: code = w32 ? Op::SHL32 : Op::SHL64; break;
                    case Tok::Shr: code = w32 ? Op::SHR32 : Op::SHR64; break;
                    case Tok::And: code = Op::AND; break;
                    case Tok::Or: code = Op::OR; break;
                    default: code = Op::XOR; break;
                }
            }
            emit(code, i32(dst), i32(a), i32(b));
            return;
        }
    }
    // Boolean values of conditions: and, or, in.
    Label no, end;
    // Yields 1 when the condition holds and 0 otherwise, using two jumps around two SETI
    // instructions.
    gen_cond(e, false, no);
    emit(Op::SETI, i32(dst), 1);
    emit_jump(Op::JMP, end);
    place_label(no);
    emit(Op::SETI, i32(dst), 0);
    place_label(end);
}

// Emits code that jumps to target when e's value equals jump_if and falls through otherwise.
void Translator::gen_cond(Expr *e, bool jump_if, Label &target) {
    cur_line_ = e->line;
    if (e->kind == EK::Const) {
        // A constant condition emits either an unconditional jump or nothing.
        if ((e->value.i != 0) == jump_if) emit_jump(Op::JMP, target);
        return;
    }
    if (e->kind == EK::Unary && e->op == Tok::Not && e->type->kind == TK::Bool) {
        gen_cond(e->a, !jump_if, target);
        return;
    }
    if (e->kind == EK::Binary && e->a->type->kind == TK::Bool && (e->op == Tok::And || e->op == Tok::Or)) {
        // "a and b" jumps when false as soon as a is false; "a or b" jumps
        // when true as soon as a is true.
        const bool short_value = e->op == Tok::Or;
        // Example: "a and b" jumping when false sends both tests to target. Jumping when true, a
        // false a skips past the test of b, and only a true b jumps to target.
        if (jump_if == short_value) {
            gen_cond(e->a, jump_if, target);
            gen_cond(e->b, jump_if, target);
        } else {
            Label skip;
            gen_cond(e->a, !jump_if, skip);
            gen_cond(e->b, jump_if, target);
            place_label(skip);
        }
        return;
    }
    // Integer-like comparisons become one compare-and-jump. When jumping on false the inverse is
    // used, so a < b becomes JGE a, b, target.
    if (e->kind == EK::Binary && e->type->kind == TK::Bool && int_like(e->a->type->kind) && e->op != Tok::And &&
        e->op != Tok::Or && e->op != Tok::Xor) {
        const std::uint32_t a = operand(e->a);
        const std::uint32_t b = operand(e->b);
        cur_line_ = e->line;
        const Op j = offset(Op::JEQ, compare_index(e->op));
        emit_jump(jump_if ? j : inverse(j), target, i32(a), i32(b));
        return;
    }
    // args holds lo/hi pairs, where one element appears as the same expression twice.
    if (e->kind == EK::In) {
        const std::uint32_t x = operand(e->a);
        // When jumping if not in a single element or range, it is enough to jump when x differs,
        // or when x is below lo or above hi.
        if (!jump_if && e->args.size() == 2) {
            // One element or range: jump when below or above it.
            Expr *lo = e->args[0];
            Expr *hi = e->args[1];
            if (lo == hi) {
                emit_jump(Op::JNE, target, i32(x), i32(operand(lo)));
            } else {
                emit_jump(Op::JLT, target, i32(x), i32(operand(lo)));
                emit_jump(Op::JGT, target, i32(x), i32(operand(hi)));
            }
            return;
        }
        Label inside;
        // A hit goes to target when jumping on true. Otherwise it goes to inside, past the final
        // jump.
        Label &hit = jump_if ? target : inside;
        // The pairs are tested in order. A trailing odd argument would be skipped by the k + 1
        // bound.
        for (std::size_t k = 0; k + 1 < e->args.size(); k += 2) {
            Expr *lo = e->args[k];
            Expr *hi = e->args[k + 1];
            if (lo == hi) {
                emit_jump(Op::JEQ, hit, i32(x), i32(operand(lo)));
            } else {
                Label outside;
                emit_jump(Op::JLT, outside, i32(x), i32(operand(lo)));
                emit_jump(Op::JLE, hit, i32(x), i32(operand(hi)));
                place_label(outside);
            }
        }
        // Falling through every pair means x is not in the set, so when jumping on false the code
        // jumps to target here.
        if (!jump_if) {
            emit_jump(Op::JMP, target);
            place_label(inside);
        }
        return;
    }
    // Any other boolean is computed into a slot and tested with JT or JF.
    const std::uint32_t s = operand(e);
    emit_jump(jump_if ? Op::JT : Op::JF, target, i32(s));
}

}  // namespace pscript::detail
