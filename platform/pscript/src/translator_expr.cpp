// Expressions: parsing, types, conversions and constant folding.
#include <cmath>
#include <limits>

#include "arith.h"
#include "translator.h"

namespace pscript::detail {

namespace {

// Enforced in finish, which rejects any node whose depth (one more than its deepest child) exceeds
// this value.
constexpr int kMaxExprDepth = 400;                 // code generation recurses this deep at most
// Checked in const_string, so it bounds string literals and also strings folded from constant
// concatenation: two 600 KiB constants joined give 1,228,800 bytes, over the 1,048,576 limit, and
// are rejected.
constexpr std::size_t kMaxConstString = 1u << 20;  // longest string a constant expression makes

bool numeric(TK k) { return k == TK::Int || k == TK::Float; }
bool strlike(TK k) { return k == TK::String || k == TK::Char; }
// Ordinal kinds keep an integer code in value.i; casts to an integer type, Ord and the left side
// of 'in' accept exactly these.
bool ordinal(TK k) { return k == TK::Int || k == TK::Char || k == TK::Bool; }

// Whether every value of range b is a value of range a.
bool contains(IntRange a, IntRange b) {
    // S64 holds every range. Of the other rows, U32 holds only U8 and U16, S16 holds S8 and U8,
    // and U16 holds U8; any target that reaches the default holds only itself, so the pair needs a
    // narrowing conversion.
    if (a == b || a == IntRange::S64) return true;
    switch (a) {
        case IntRange::S32: return b != IntRange::U32;
        case IntRange::U32: return b == IntRange::U8 || b == IntRange::U16;
        case IntRange::S16: return b == IntRange::S8 || b == IntRange::U8;
        case IntRange::U16: return b == IntRange::U8;
        default: return false;
    }
}

// Spelling of an operator token for error messages; tokens that are not operators give "?".
const char *op_text(Tok op) {
    switch (op) {
        case Tok::Plus: return "+";
        case Tok::Minus: return "-";
        case Tok::Star: return "*";
        case Tok::Slash: return "/";
        case Tok::Div: return "div";
        case Tok::Mod: return "mod";
        case Tok::And: return "and";
        case Tok::Or: return "or";
        case Tok::Xor: return "xor";
        case Tok::Shl: return "shl";
        case Tok::Shr: return "shr";
        case Tok::Not: return "not";
        case Tok::Eq: return "=";
        case Tok::Ne: return "<>";
        case Tok::Lt: return "<";
        case Tok::Le: return "<=";
        case Tok::Gt: return ">";
        case Tok::Ge: return ">=";
        default: return "?";
    }
}

std::int64_t fold_int(Tok op, std::int64_t a, std::int64_t b, bool w32) {
    switch (op) {
        case Tok::Plus: return w32 ? add32(a, b) : add64(a, b);
        case Tok::Minus: return w32 ? sub32(a, b) : sub64(a, b);
        case Tok::Star: return w32 ? mul32(a, b) : mul64(a, b);
        case Tok::Div: return w32 ? div32(a, b) : div64(a, b);
        case Tok::Mod: return w32 ? mod32(a, b) : mod64(a, b);
        case Tok::Shl: return w32 ? shl32(a, b) : shl64(a, b);
        case Tok::Shr: return w32 ? shr32(a, b) : shr64(a, b);
        case Tok::And: return a & b;
        case Tok::Or: return a | b;
        case Tok::Xor: return a ^ b;
        default: return 0;
    }
}

// Shared by fold for double, std::string and int64 operands; non-comparison tokens yield false.
template <class T>
bool compare(Tok op, const T &a, const T &b) {
    switch (op) {
        case Tok::Eq: return a == b;
        case Tok::Ne: return a != b;
        case Tok::Lt: return a < b;
        case Tok::Le: return a <= b;
        case Tok::Gt: return a > b;
        case Tok::Ge: return a >= b;
        default: return false;
    }
}

// These tokens form the relational level parsed by expression; fold uses the same set to produce a
// Boolean constant.
bool is_compare(Tok op) {
    return op == Tok::Eq || op == Tok::Ne || op == Tok::Lt || op == Tok::Le || op == Tok::Gt || op == Tok::Ge;
}

}  // namespace

// ---------------------------------------------------------------- nodes

Expr *Translator::node(EK k, const Type *t, int line, int column) {
    // The node lives in exprs_ and callers keep only the returned pointer. Depth and has_user_call
    // are not computed here; finish does that once children are attached.
    Expr *e = &exprs_.emplace_back();
    e->kind = k;
    e->type = t;
    e->line = line;
    e->column = column;
    return e;
}

// The value goes in value.i; Char and Bool constants use the same field for their code or 0/1.
Expr *Translator::const_int(std::int64_t v, const Type *t, int line, int column) {
    Expr *e = node(EK::Const, t, line, column);
    e->value.i = v;
    return e;
}

// Float constants are typed Double here; fold's Single case replaces the type afterwards to keep a
// single-precision result.
Expr *Translator::const_float(double v, int line, int column) {
    Expr *e = node(EK::Const, t_double_, line, column);
    e->value.f = v;
    return e;
}

// Literals, folded concatenations and folded CharToStr results all pass through here, so the
// length limit applies to each of them.
Expr *Translator::const_string(std::string v, int line, int column) {
    if (v.size() > kMaxConstString) error_at(line, column, "String constant too long");
    Expr *e = node(EK::Const, t_string_, line, column);
    e->value.s = std::move(v);
    return e;
}

// Must run after a, b and args are attached: depth becomes one more than the deepest child
// (children of depth 3 and 5 give 6), and has_user_call is set when this node calls a non-host
// routine or any child contains such a call.
void Translator::finish(Expr *e) {
    int depth = 0;
    // The kind test comes first so that routine is read only for Call nodes.
    bool user = e->kind == EK::Call && !e->routine->host;
    for (const Expr *c : {e->a, e->b}) {
        if (c) {
            depth = std::max(depth, c->depth);
            user = user || c->has_user_call;
        }
    }
    for (const Expr *c : e->args) {
        depth = std::max(depth, c->depth);
        user = user || c->has_user_call;
    }
    e->depth = depth + 1;
    e->has_user_call = user;
    if (e->depth > kMaxExprDepth) error_at(e->line, e->column, "Expression too complex");
}

// A designator denotes storage. An element of a dynamic array counts even when the array is a
// function result, while fields, string characters and static array elements count only if their
// base does.
bool Translator::is_designator(const Expr *e) const {
    switch (e->kind) {
        case EK::Var: return true;
        case EK::Field:
        case EK::StrIndex: return is_designator(e->a);
        case EK::Index: return e->a->type->kind == TK::DynArray || is_designator(e->a);
        default: return false;
    }
}

// The variable a designator starts from; nullptr for an element of an array
// that a function returned.
Symbol *Translator::root_var(const Expr *e) const {
    // Expects a designator: its a-chain ends at a Var, except through a dynamic array index whose
    // base is a computed value, where this returns nullptr.
    while (e->kind != EK::Var) {
        if (e->kind == EK::Index && e->a->type->kind == TK::DynArray && !is_designator(e->a)) return nullptr;
        e = e->a;
    }
    return e->sym;
}

// Depth-first search over a, b and args for a Var node of symbol s; a null child ends that branch.
bool Translator::mentions(const Expr *e, const Symbol *s) {
    if (!e) return false;
    if (e->kind == EK::Var && e->sym == s) return true;
    if (mentions(e->a, s) || mentions(e->b, s)) return true;
    for (const Expr *c : e->args) {
        if (mentions(c, s)) return true;
    }
    return false;
}

// Structural equality: arrays compare element types (and bounds for static arrays), integers
// compare ranges, floats the single flag. Types of any other kind, such as records, match only
// when they are the same object.
bool Translator::same_type(const Type *a, const Type *b) const {
    if (a == b) return true;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
        case TK::DynArray: return same_type(a->elem, b->elem);
        case TK::StaticArray: return a->lo == b->lo && a->hi == b->hi && same_type(a->elem, b->elem);
        case TK::Int: return a->range == b->range;
        case TK::Float: return a->single == b->single;
        case TK::Bool:
        case TK::Char:
        case TK::String: return true;
        default: return false;
    }
}

// Any integer to any integer passes here even when narrowing; convert then rejects constants that
// do not fit. Char widens to String, Int to Float and nil to a dynamic array; every other pair
// needs same_type.
bool Translator::assignable(const Type *from, const Type *to) const {
    if (same_type(from, to)) return true;
    switch (to->kind) {
        case TK::Int: return from->kind == TK::Int;
        case TK::Float: return numeric(from->kind);
        case TK::String: return strlike(from->kind);
        case TK::DynArray: return from->kind == TK::Nil;
        default: return false;
    }
}

// Folding at once means a constant operand yields a constant node instead of a Conv.
Expr *Translator::conv_node(Conv c, Expr *a, const Type *t) {
    Expr *e = node(EK::Conv, t, a->line, a->column);
    e->conv = c;
    e->a = a;
    finish(e);
    return fold(e);
}

Expr *Translator::to_float(Expr *e) {
    if (e->type->kind == TK::Int) return conv_node(Conv::IntToFloat, e, t_double_);
    return e;
}

Expr *Translator::to_string(Expr *e) {
    if (e->type->kind == TK::Char) return conv_node(Conv::CharToStr, e, t_string_);
    return e;
}

// Converts e to type to for an assignment, argument or cast, naming context in the error message.
Expr *Translator::convert(Expr *e, const Type *to, const std::string &context) {
    const Type *from = e->type;
    // A one-character string constant converts to Char as its code; assignable alone would reject
    // String to Char.
    if (to->kind == TK::Char && from->kind == TK::String && e->kind == EK::Const && e->value.s.size() == 1) {
        return const_int(static_cast<unsigned char>(e->value.s[0]), t_char_, e->line, e->column);
    }
    if (!assignable(from, to)) {
        error_at(e->line, e->column,
                 "Incompatible types in " + context + ": expected '" + to->name + "' but got '" + from->name + "'");
    }
    switch (to->kind) {
        case TK::Int:
            // A containing range needs no run-time check: the identical type returns e itself, any
            // other type a Retype node.
            if (contains(to->range, from->range)) return from == to ? e : conv_node(Conv::Retype, e, to);
            // Constants are checked now: if narrowing to the target range changes the value, the
            // constant does not fit and is an error; other values get a Narrow node.
            if (e->kind == EK::Const && narrow(e->value.i, static_cast<int>(to->range)) != e->value.i) {
                error_at(e->line, e->column,
                         "Constant " + std::to_string(e->value.i) + " does not fit in '" + to->name + "'");
            }
            return conv_node(Conv::Narrow, e, to);
        case TK::Float:
            // Integers become Double first; a Single conversion follows only when the target is
            // single-precision and the value is not.
            e = to_float(e);
            if (to->single && !e->type->single) return conv_node(Conv::Single, e, to);
            return e;
        case TK::String: return to_string(e);
        case TK::DynArray:
            // nil becomes a constant node of the target array type, so later code sees an
            // array-typed constant instead of a Nil one.
            if (from->kind == TK::Nil) {
                Expr *n = node(EK::Const, to, e->line, e->column);
                return n;
            }
            return e;
        // After the assignable check, the remaining kinds get here only with a same_type operand,
        // which needs no conversion.
        default: return e;
    }
}

// ---------------------------------------------------------------- folding

Expr *Translator::fold(Expr *e) {
    // Replaces a node by a constant when its operands are constants and otherwise returns it
    // unchanged; since each builder calls it as nodes are made, nested constant subexpressions are
    // already folded bottom-up.
    auto is_const = [](const Expr *x) { return x && x->kind == EK::Const; };
    if (e->kind == EK::Conv && is_const(e->a)) {
        const CV &v = e->a->value;
        switch (e->conv) {
            case Conv::IntToFloat: return const_float(static_cast<double>(v.i), e->line, e->column);
            // The code in value.i becomes a one-character string.
            case Conv::CharToStr: return const_string(std::string(1, static_cast<char>(v.i)), e->line, e->column);
            case Conv::Narrow:
                return const_int(narrow(v.i, static_cast<int>(e->type->range)), e->type, e->line, e->column);
            case Conv::Single: {
                // Rounds through float so the folded value equals what single precision stores,
                // then keeps the single type from the Conv node.
                Expr *c = const_float(static_cast<double>(static_cast<float>(v.f)), e->line, e->column);
                c->type = e->type;
                return c;
            }
            case Conv::Retype: {
                // The value is copied unchanged; only the type changes.
                Expr *c = node(EK::Const, e->type, e->line, e->column);
                c->value = v;
                return c;
            }
        }
    }
    if (e->kind == EK::Unary && is_const(e->a)) {
        const CV &v = e->a->value;
        // 32-bit helpers only for the S32 range; other integer ranges fold with 64-bit arithmetic.
        const bool w32 = e->type->kind == TK::Int && e->type->range == IntRange::S32;
        if (e->op == Tok::Minus) {
            if (e->type->kind == TK::Float) return const_float(-v.f, e->line, e->column);
            return const_int(w32 ? neg32(v.i) : neg64(v.i), e->type, e->line, e->column);
        }
        if (e->op == Tok::Not) {
            // Booleans are 0 or 1, so not maps nonzero to 0 and zero to 1; integers get a bitwise
            // complement.
            if (e->type->kind == TK::Bool) return const_int(v.i ? 0 : 1, t_bool_, e->line, e->column);
            return const_int(~v.i, e->type, e->line, e->column);
        }
    }
    if (e->kind == EK::Binary && is_const(e->a) && is_const(e->b)) {
        const CV &a = e->a->value;
        const CV &b = e->b->value;
        // binary has already brought both operands of a comparison to one kind, so the left kind
        // picks the CV field: f for Float, s for String, i for Int, Char and Bool.
        const TK ka = e->a->type->kind;
        if (is_compare(e->op)) {
            bool r = false;
            if (ka == TK::Float)
                r = compare(e->op, a.f, b.f);
            else if (ka == TK::String)
                r = compare(e->op, a.s, b.s);
            else
                r = compare(e->op, a.i, b.i);
            return const_int(r ? 1 : 0, t_bool_, e->line, e->column);
        }
        // String-typed binary nodes are concatenations; binary leaves Char operands of '+'
        // unconverted, so text turns a Char code into one character: 'ab' + 'c' folds to 'abc'.
        if (e->type->kind == TK::String) {
            auto text = [](const Expr *x) {
                return x->type->kind == TK::Char ? std::string(1, static_cast<char>(x->value.i)) : x->value.s;
            };
            return const_string(text(e->a) + text(e->b), e->line, e->column);
        }
        if (e->type->kind == TK::Float) {
            double r = 0;
            switch (e->op) {
                case Tok::Plus: r = a.f + b.f; break;
                case Tok::Minus: r = a.f - b.f; break;
                case Tok::Star: r = a.f * b.f; break;
                case Tok::Slash:
                    if (b.f == 0) error_at(e->line, e->column, "Division by zero");
                    r = a.f / b.f;
                    break;
                default: break;
            }
            // A result such as 1e308 * 10 is infinite and is rejected instead of being stored as a
            // constant.
            if (!std::isfinite(r)) error_at(e->line, e->column, "Floating point overflow in constant expression");
            return const_float(r, e->line, e->column);
        }
        // Only div and mod divide integers here; binary turned '/' into a Float operation.
        if ((e->op == Tok::Div || e->op == Tok::Mod) && b.i == 0) error_at(e->line, e->column, "Division by zero");
        const bool w32 = e->type->kind == TK::Int && e->type->range == IntRange::S32;
        return const_int(fold_int(e->op, a.i, b.i, w32), e->type, e->line, e->column);
    }
    // args hold lo/hi pairs, a single element stored as both bounds. The node folds only when the
    // value and every bound are constant: 5 in [1..3, 5] has args 1,3,5,5 and folds to true; an
    // empty set folds to false.
    if (e->kind == EK::In && is_const(e->a)) {
        for (const Expr *c : e->args) {
            if (!is_const(c)) return e;
        }
        bool in = false;
        for (std::size_t k = 0; k + 1 < e->args.size(); k += 2) {
            in = in || (e->a->value.i >= e->args[k]->value.i && e->a->value.i <= e->args[k + 1]->value.i);
        }
        return const_int(in ? 1 : 0, t_bool_, e->line, e->column);
    }
    return e;
}

// ---------------------------------------------------------------- operators

Expr *Translator::unary(Tok op, Expr *a, int line, int column) {
    // The node is built before the operator checks; its type is filled in below.
    const TK k = a->type->kind;
    Expr *e = node(EK::Unary, nullptr, line, column);
    e->op = op;
    e->a = a;
    // Unary plus checks the operand and then yields it unchanged; no node enters the tree.
    if (op == Tok::Plus) {
        if (!numeric(k)) error_at(line, column, "Operator '+' not applicable to '" + a->type->name + "'");
        return a;
    }
    if (op == Tok::Minus) {
        if (!numeric(k)) error_at(line, column, "Operator '-' not applicable to '" + a->type->name + "'");
        // Negating a single-precision operand gives Double, not the single type.
        e->type = k == TK::Float ? t_double_ : int_result(a->type, a->type);
    } else {
        if (k != TK::Bool && k != TK::Int)
            error_at(line, column, "Operator 'not' not applicable to '" + a->type->name + "'");
        // not is logical on Boolean and bitwise on integers.
        e->type = k == TK::Bool ? t_bool_ : int_result(a->type, a->type);
    }
    finish(e);
    return fold(e);
}

// Checks operand kinds, inserts the implicit conversions and sets the result type, then finishes
// and folds the node.
Expr *Translator::binary(Tok op, Expr *a, Expr *b, int line, int column) {
    const TK ka = a->type->kind, kb = b->type->kind;
    auto bad = [&]() {
        error_at(line, column,
                 std::string("Operator '") + op_text(op) + "' not applicable to '" + a->type->name + "' and '" +
                     b->type->name + "'");
    };
    Expr *e = node(EK::Binary, nullptr, line, column);
    e->op = op;
    switch (op) {
        case Tok::Plus:
            // Two string-like operands concatenate without converting a Char; any other '+' falls
            // through to numeric addition.
            if (strlike(ka) && strlike(kb)) {
                e->type = t_string_;
                break;
            }
            [[fallthrough]];
        case Tok::Minus:
        case Tok::Star:
            if (!numeric(ka) || !numeric(kb)) bad();
            // Mixed arithmetic promotes the integer side: 2 * 1.5 becomes IntToFloat(2) * 1.5,
            // which folds to 3.0.
            if (ka == TK::Float || kb == TK::Float) {
                a = to_float(a);
                b = to_float(b);
                e->type = t_double_;
            } else {
                e->type = int_result(a->type, b->type);
            }
            break;
        case Tok::Slash:
            if (!numeric(ka) || !numeric(kb)) bad();
            // '/' always divides in floating point, even for two integers: 7 / 2 is 3.5; div gives
            // the integer quotient.
            a = to_float(a);
            b = to_float(b);
            e->type = t_double_;
            break;
        case Tok::Div:
        case Tok::Mod:
        case Tok::Shl:
        case Tok::Shr:
            // div, mod and the shifts take integers only; the result range comes from int_result.
            if (ka != TK::Int || kb != TK::Int) bad();
            e->type = int_result(a->type, b->type);
            break;
        case Tok::And:
        case Tok::Or:
        case Tok::Xor:
            // and, or and xor are logical for two Booleans and bitwise for two integers; mixing
            // them is an error.
            if (ka == TK::Bool && kb == TK::Bool)
                e->type = t_bool_;
            else if (ka == TK::Int && kb == TK::Int)
                e->type = int_result(a->type, b->type);
            else
                bad();
            break;
        default:  // comparisons
            // Numbers compare after promotion to Double when either side is Float.
            if (numeric(ka) && numeric(kb)) {
                if (ka == TK::Float || kb == TK::Float) {
                    a = to_float(a);
                    b = to_float(b);
                }
            } else if ((ka == TK::Char && kb == TK::Char) || (ka == TK::Bool && kb == TK::Bool)) {
                // compared as their codes
            } else if (strlike(ka) && strlike(kb)) {
                // A Char compared with a String becomes a one-character string; two Chars took the
                // earlier branch and compare as codes.
                a = to_string(a);
                b = to_string(b);
            } else {
                bad();
            }
            e->type = t_bool_;
            break;
    }
    // Stored only now because the conversions above may have replaced a and b.
    e->a = a;
    e->b = b;
    finish(e);
    return fold(e);
}

// ---------------------------------------------------------------- parsing

Expr *Translator::expression() {
    // Relational level: at most one comparison or 'in' follows a simple expression, so in a < b <
    // c the second '<' is left for the caller.
    DepthGuard g(*this);
    Expr *left = simple_expression();
    const Tok op = tok_.kind;
    if (op == Tok::In) {
        next();
        // The 'in' token is consumed here; in_expr takes its position from prev_.
        return in_expr(left);
    }
    if (is_compare(op)) {
        const int line = tok_.line, column = tok_.column;
        next();
        Expr *right = simple_expression();
        return binary(op, left, right, line, column);
    }
    return left;
}

// Additive level: +, -, or and xor, left-associative, so a - b - c is (a - b) - c.
Expr *Translator::simple_expression() {
    Expr *left = term();
    for (;;) {
        const Tok op = tok_.kind;
        if (op != Tok::Plus && op != Tok::Minus && op != Tok::Or && op != Tok::Xor) return left;
        const int line = tok_.line, column = tok_.column;
        next();
        left = binary(op, left, term(), line, column);
    }
}

// Multiplicative level, which includes 'and' and the shifts: a or b and c parses as a or (b and
// c).
Expr *Translator::term() {
    Expr *left = factor();
    for (;;) {
        const Tok op = tok_.kind;
        if (op != Tok::Star && op != Tok::Slash && op != Tok::Div && op != Tok::Mod && op != Tok::And &&
            op != Tok::Shl && op != Tok::Shr) {
            return left;
        }
        const int line = tok_.line, column = tok_.column;
        next();
        left = binary(op, left, factor(), line, column);
    }
}

// Highest level: literals, names, parentheses and prefix operators. A prefix operator applies to
// one factor, so -a * b is (-a) * b and not a = b is (not a) = b.
Expr *Translator::factor() {
    DepthGuard g(*this);
    const int line = tok_.line, column = tok_.column;
    switch (tok_.kind) {
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Not: {
            const Tok op = tok_.kind;
            next();
            return unary(op, factor(), line, column);
        }
        case Tok::Int: {
            const std::int64_t v = tok_.ival;
            next();
            // Literals in the 32-bit range get Integer, larger ones Int64: 3000000000 is Int64.
            const bool small = v >= INT32_MIN && v <= INT32_MAX;
            return const_int(v, small ? t_integer_ : t_int64_, line, column);
        }
        case Tok::Float: {
            const double v = tok_.fval;
            next();
            return const_float(v, line, column);
        }
        case Tok::String: {
            std::string s = tok_.text;
            next();
            // A one-character literal is a Char constant; other lengths, including the empty
            // literal, are String constants that may be indexed.
            if (s.size() == 1) return const_int(static_cast<unsigned char>(s[0]), t_char_, line, column);
            return designator_tail(const_string(std::move(s), line, column));
        }
        case Tok::Nil: next(); return node(EK::Const, t_nil_, line, column);
        case Tok::LParen: {
            next();
            Expr *e = expression();
            expect(Tok::RParen);
            // A parenthesised expression may be followed by selectors, as in (s)[1].
            return designator_tail(e);
        }
        case Tok::Name: return name_factor();
        // '[' starts a set only after 'in', which parses its own bracketed list.
        case Tok::LBracket: error("Set constructors are only supported after 'in'");
        default: expected("expression");
    }
}

// Without '(' the list is empty, so f and f() call the same way; otherwise comma-separated
// expressions up to ')'.
std::vector<Expr *> Translator::arg_list() {
    std::vector<Expr *> args;
    if (!accept(Tok::LParen)) return args;
    if (accept(Tok::RParen)) return args;
    do args.push_back(expression());
    while (accept(Tok::Comma));
    expect(Tok::RParen);
    return args;
}

Expr *Translator::name_factor() {
    const Token t = tok_;
    // A name with no symbol is reported with its spelling as written.
    Symbol *s = lookup(t.text);
    if (!s) error("Unknown identifier '" + t.spelling + "'");
    next();
    switch (s->kind) {
        case Symbol::Kind::Const: {
            Expr *e = node(EK::Const, s->type, t.line, t.column);
            // A named constant becomes a fresh Const node holding a copy of the symbol's value and
            // its type.
            e->value = s->value;
            return designator_tail(e);
        }
        case Symbol::Kind::Var: {
            Expr *e = node(EK::Var, s->type, t.line, t.column);
            e->sym = s;
            return designator_tail(e);
        }
        case Symbol::Kind::Routine: {
            // Only routines with a result type can appear in an expression.
            if (!s->routine->result) error_at(t.line, t.column, "Procedure '" + t.spelling + "' has no value");
            return designator_tail(call_expr(s->routine, t.line, t.column));
        }
        case Symbol::Kind::Builtin: {
            // A negative builtin number marks a standard procedure usable only as a statement.
            if (s->builtin < 0) error_at(t.line, t.column, "'" + t.spelling + "' is a statement");
            const Std id = static_cast<Std>(s->builtin);
            return std_function(id, t.line, t.column);
        }
        case Symbol::Kind::Type: {
            // A type cast: Integer(c), Char(65), Double(n), ...
            const Type *to = s->type;
            expect(Tok::LParen);
            Expr *a = expression();
            expect(Tok::RParen);
            const TK from = a->type->kind;
            auto bad = [&]() {
                error_at(t.line, t.column, "Invalid type cast from '" + a->type->name + "' to '" + to->name + "'");
            };
            switch (to->kind) {
                case TK::Int: {
                    // A cast keeps the low bits, even of a constant that does not fit.
                    if (!ordinal(from)) bad();
                    // Char and Bool sources count as the U8 range, so casting them to an integer
                    // type that holds U8 is a plain Retype.
                    const IntRange r = from == TK::Int ? a->type->range : IntRange::U8;
                    // conv_node is used directly, skipping convert's fit check, so a constant that
                    // does not fit is narrowed instead of rejected.
                    return conv_node(contains(to->range, r) ? Conv::Retype : Conv::Narrow, a, to);
                }
                case TK::Char:
                    if (from == TK::Char) return a;
                    if (from != TK::Int) bad();
                    // Integers whose range lies in U8 retype to Char; wider ones are narrowed,
                    // which fold also does for constants.
                    return conv_node(contains(IntRange::U8, a->type->range) ? Conv::Retype : Conv::Narrow, a, to);
                case TK::Bool:
                    if (from == TK::Bool) return a;
                    if (from != TK::Int) bad();
                    // Boolean(n) is n <> 0: Boolean(5) folds to true, Boolean(0) to false.
                    return binary(Tok::Ne, a, const_int(0, t_integer_, t.line, t.column), t.line, t.column);
                case TK::Float:
                    if (!numeric(from)) bad();
                    // Float casts reuse convert, which adds IntToFloat and, for a single-precision
                    // target, the Single conversion.
                    return convert(a, to, "type cast");
                case TK::String:
                    if (!strlike(from)) bad();
                    return to_string(a);
                default: bad();
            }
        }
    }
    error("Expression expected");
}

// Applies postfix selectors in a loop: '.field' on records and '[...]' on strings and arrays, each
// wrapping the expression so far.
Expr *Translator::designator_tail(Expr *e) {
    for (;;) {
        const int line = tok_.line, column = tok_.column;
        if (accept(Tok::Dot)) {
            if (e->type->kind != TK::Record) error_at(line, column, "Record expected before '.'");
            if (tok_.kind != Tok::Name) expected("field name");
            const Field *f = nullptr;
            // Matches the stored key against the token text; the error shows the spelling as
            // written.
            for (const Field &x : e->type->fields) {
                if (x.key == tok_.text) f = &x;
            }
            if (!f) error("Unknown field '" + tok_.spelling + "'");
            next();
            Expr *n = node(EK::Field, f->type, line, column);
            n->a = e;
            n->offset = f->offset;
            finish(n);
            e = n;
            continue;
        }
        if (accept(Tok::LBracket)) {
            // a[i, j] is read as a[i][j]: each index in the list selects from the result of the
            // previous one.
            do {
                Expr *idx = expression();
                const TK k = e->type->kind;
                Expr *n = nullptr;
                if (k == TK::String) {
                    n = node(EK::StrIndex, t_char_, line, column);
                    // String and dynamic array indices are converted to Int64; a string element
                    // has type Char.
                    n->b = convert(idx, t_int64_, "string index");
                } else if (k == TK::DynArray) {
                    n = node(EK::Index, e->type->elem, line, column);
                    n->b = convert(idx, t_int64_, "array index");
                } else if (k == TK::StaticArray) {
                    n = node(EK::Index, e->type->elem, line, column);
                    n->b = convert(idx, e->type->index, "array index");
                    // Only constant indices are checked here: a[11] on an array of 1..10 is an
                    // error, while variable indices pass this check.
                    if (n->b->kind == EK::Const && (n->b->value.i < e->type->lo || n->b->value.i > e->type->hi)) {
                        error_at(idx->line, idx->column,
                                 "Index " + std::to_string(n->b->value.i) + " out of range " +
                                     std::to_string(e->type->lo) + ".." + std::to_string(e->type->hi));
                    }
                } else {
                    error_at(line, column, "Array or string expected before '['");
                }
                n->a = e;
                finish(n);
                e = n;
            } while (accept(Tok::Comma));
            expect(Tok::RBracket);
            continue;
        }
        return e;
    }
}

Expr *Translator::call_expr(RoutineDecl *d, int line, int column) {
    // Arguments are parsed before checking, so a wrong count is reported at the routine name after
    // the whole list.
    std::vector<Expr *> args = arg_list();
    if (args.size() < d->params.size()) error_at(line, column, "Not enough actual parameters for '" + d->name + "'");
    if (args.size() > d->params.size()) error_at(line, column, "Too many actual parameters for '" + d->name + "'");
    for (std::size_t k = 0; k < args.size(); ++k) {
        const Param &p = d->params[k];
        // A var argument must be a writable designator of exactly the formal type; a string
        // character is rejected even though its type is Char.
        if (p.mode == Param::Mode::Var) {
            check_writable(args[k], "a var parameter");
            if (args[k]->kind == EK::StrIndex || !same_type(args[k]->type, p.type)) {
                error_at(args[k]->line, args[k]->column,
                         "Types of actual and formal var parameters must be identical: expected '" + p.type->name +
                             "' but got '" + args[k]->type->name + "'");
            }
        } else {
            args[k] = convert(args[k], p.type, "argument " + std::to_string(k + 1) + " of '" + d->name + "'");
            if (d->host) args[k] = to_string(args[k]);  // a Char goes to the host as a string
        }
    }
    // An index below zero means the host routine is not yet in prog_.imports; afterwards index is
    // its position there, so each host routine is imported once.
    if (d->host && d->index < 0) {
        // The first call of a host routine puts it in the import table.
        Import imp;
        imp.name = d->name;
        // Import names are upper-cased byte by byte.
        for (char &c : imp.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto kind = [](const Type *t) {
            switch (t->kind) {
                case TK::Int: return HostKind::Int;
                case TK::Bool: return HostKind::Bool;
                case TK::Float: return HostKind::Float;
                default: return HostKind::Str;  // String, and Char passed as a string
            }
        };
        for (const Param &p : d->params) imp.params.push_back(static_cast<std::uint8_t>(kind(p.type)));
        // A procedure without a result is recorded as HostKind::None.
        imp.result = static_cast<std::uint8_t>(d->result ? kind(d->result) : HostKind::None);
        d->index = static_cast<int>(prog_.imports.size());
        prog_.imports.push_back(std::move(imp));
    }
    // Calls are never folded; a procedure call gets the void type.
    Expr *e = node(EK::Call, d->result ? d->result : t_void_, line, column);
    e->routine = d;
    e->args = std::move(args);
    finish(e);
    return e;
}

Expr *Translator::in_expr(Expr *value) {
    // prev_ is the 'in' token, which expression already consumed.
    const int line = prev_.line, column = prev_.column;
    if (!ordinal(value->type->kind)) error_at(value->line, value->column, "Ordinal value expected before 'in'");
    Expr *e = node(EK::In, t_bool_, line, column);
    e->a = value;
    expect(Tok::LBracket);
    if (!accept(Tok::RBracket)) {
        do {
            Expr *lo = expression();
            // A single element is stored as lo..lo so every entry is a pair.
            Expr *hi = accept(Tok::DotDot) ? expression() : lo;
            for (Expr *x : {lo, hi}) {
                const TK a = value->type->kind, b = x->type->kind;
                // Each bound must share the value's kind; the exception lets a one-character
                // string constant match a Char value, and the conversions below turn it into a
                // Char.
                if (a != b && !(a == TK::Char && b == TK::String && x->kind == EK::Const && x->value.s.size() == 1)) {
                    error_at(x->line, x->column,
                             "Set element of type '" + x->type->name + "' does not match '" + value->type->name + "'");
                }
            }
            e->args.push_back(value->type->kind == TK::Char ? convert(lo, t_char_, "set") : lo);
            e->args.push_back(value->type->kind == TK::Char ? convert(hi, t_char_, "set") : hi);
        } while (accept(Tok::Comma));
        expect(Tok::RBracket);
    }
    finish(e);
    return fold(e);
}

// Parses the argument list of a standard function after its name and returns a typed Std node, or
// a constant when the value is known at compile time.
Expr *Translator::std_function(Std s, int line, int column) {
    auto make = [&](const Type *t, std::vector<Expr *> args) {
        Expr *e = node(EK::Std, t, line, column);
        e->std = s;
        e->args = std::move(args);
        finish(e);
        return e;
    };
    // Standard functions with fixed arity need exactly n arguments.
    auto count = [&](const std::vector<Expr *> &args, std::size_t n) {
        if (args.size() < n) error_at(line, column, "Not enough actual parameters");
        if (args.size() > n) error_at(line, column, "Too many actual parameters");
    };
    auto str = [&](Expr *e) { return convert(e, t_string_, "string argument"); };
    auto integer = [&](Expr *e) { return convert(e, t_int64_, "integer argument"); };
    // real accepts Int or Float and yields Double, with a number-specific message instead of
    // convert's.
    auto real = [&](Expr *e) {
        if (!numeric(e->type->kind)) {
            error_at(e->line, e->column, "Incompatible types: expected a number but got '" + e->type->name + "'");
        }
        return to_float(e);
    };

    switch (s) {
        // Format takes a format string and a bracketed list of Int, Float, String or Char values;
        // Chars go as strings and Booleans are rejected.
        case Std::Format: {
            expect(Tok::LParen);
            Expr *fmt = str(expression());
            std::vector<Expr *> args{fmt};
            expect(Tok::Comma);
            expect(Tok::LBracket);
            if (!accept(Tok::RBracket)) {
                do {
                    Expr *a = expression();
                    const TK k = a->type->kind;
                    if (k == TK::Char)
                        a = to_string(a);
                    else if (k != TK::Int && k != TK::Float && k != TK::String) {
                        error_at(a->line, a->column, "Format cannot take an argument of type '" + a->type->name + "'");
                    }
                    args.push_back(a);
                } while (accept(Tok::Comma));
                expect(Tok::RBracket);
            }
            expect(Tok::RParen);
            // The count includes the format string, so at most 999 list values are accepted.
            if (args.size() > 1000) error_at(line, column, "Too many actual parameters");
            return make(t_string_, std::move(args));
        }
        case Std::StringReplace: {
            expect(Tok::LParen);
            std::vector<Expr *> args;
            // The three string arguments, each followed by a comma before the flag list.
            for (int k = 0; k < 3; ++k) {
                args.push_back(str(expression()));
                expect(Tok::Comma);
            }
            std::int64_t flags = 0;
            expect(Tok::LBracket);
            if (!accept(Tok::RBracket)) {
                do {
                    Expr *f = expression();
                    if (f->kind != EK::Const || f->type->kind != TK::ReplaceFlags) {
                        error_at(f->line, f->column, "rfReplaceAll or rfIgnoreCase expected");
                    }
                    // Flags must be constants of the flag type; their values are OR-ed into one
                    // integer that becomes the fourth argument, so [rfReplaceAll, rfIgnoreCase]
                    // gives a single combined constant.
                    flags |= f->value.i;
                } while (accept(Tok::Comma));
                expect(Tok::RBracket);
            }
            expect(Tok::RParen);
            args.push_back(const_int(flags, t_integer_, line, column));
            return make(t_string_, std::move(args));
        }
        case Std::High:
        case Std::Low: {
            expect(Tok::LParen);
            const bool high = s == Std::High;
            // A type name as argument yields its bounds as constants; any other name falls back to
            // parsing an expression.
            if (tok_.kind == Tok::Name) {
                Symbol *ts = lookup(tok_.text);
                if (ts && ts->kind == Symbol::Kind::Type) {
                    next();
                    expect(Tok::RParen);
                    const Type *t = ts->type;
                    if (t->kind == TK::Bool) return const_int(high ? 1 : 0, t, line, column);
                    if (t->kind == TK::Char) return const_int(high ? 255 : 0, t, line, column);
                    if (t->kind == TK::StaticArray) return const_int(high ? t->hi : t->lo, t_integer_, line, column);
                    if (t->kind != TK::Int) error_at(line, column, "Ordinal type expected");
                    // Indexed by the range's integer value, so the order of these entries must
                    // match the order of IntRange.
                    static constexpr std::int64_t kLow[] = {-128, 0, -32768, 0, INT32_MIN, 0, INT64_MIN};
                    static constexpr std::int64_t kHigh[] = {127, 255, 32767, 65535, INT32_MAX, UINT32_MAX, INT64_MAX};
                    const int r = static_cast<int>(t->range);
                    return const_int(high ? kHigh[r] : kLow[r], t, line, column);
                }
            }
            Expr *a = expression();
            expect(Tok::RParen);
            switch (a->type->kind) {
                case TK::StaticArray: return const_int(high ? a->type->hi : a->type->lo, t_integer_, line, column);
                case TK::DynArray:
                case TK::String: {
                    // Strings start at index 1 and dynamic arrays at 0, so Low is a constant, and
                    // High is Length(a) for strings and Length(a) - 1 for arrays.
                    const bool text = a->type->kind == TK::String;
                    if (!high) return const_int(text ? 1 : 0, t_integer_, line, column);
                    Expr *len = node(EK::Std, t_integer_, line, column);
                    len->std = Std::Length;
                    len->args = {a};
                    finish(len);
                    if (text) return len;
                    return binary(Tok::Minus, len, const_int(1, t_integer_, line, column), line, column);
                }
                default: error_at(a->line, a->column, "Array, string or ordinal type expected");
            }
        }
        case Std::ExceptionMessage: {
            if (tok_.kind == Tok::LParen) {
                next();
                expect(Tok::RParen);
            }
            // Walks the control stack from innermost outward and takes the nearest enclosing
            // handler; the node's offset records that handler's slot.
            for (std::size_t k = frame_.ctl.size(); k-- > 0;) {
                if (frame_.ctl[k].k == Ctl::K::Handler) {
                    Expr *e = make(t_string_, {});
                    e->offset = frame_.ctl[k].slot;
                    return e;
                }
            }
            // Outside any handler the message is the empty string.
            return const_string("", line, column);
        }
        default: break;
    }

    std::vector<Expr *> args = arg_list();
    switch (s) {
        // IntToStr widens its argument to Int64.
        case Std::IntToStr: count(args, 1); return make(t_string_, {integer(args[0])});
        case Std::StrToInt:
        case Std::StrToInt64: count(args, 1); return make(s == Std::StrToInt ? t_integer_ : t_int64_, {str(args[0])});
        case Std::StrToIntDef:
            count(args, 2);
            // The default value is converted to Integer, so a constant default that does not fit
            // is an error.
            return make(t_integer_, {str(args[0]), convert(args[1], t_integer_, "StrToIntDef")});
        case Std::FloatToStr: count(args, 1); return make(t_string_, {real(args[0])});
        case Std::StrToFloat: count(args, 1); return make(t_double_, {str(args[0])});
        case Std::Copy: count(args, 3); return make(t_string_, {str(args[0]), integer(args[1]), integer(args[2])});
        case Std::Pos: count(args, 2); return make(t_integer_, {str(args[0]), str(args[1])});
        case Std::UpperCase:
        case Std::LowerCase:
        case Std::Trim:
        case Std::TrimLeft:
        case Std::TrimRight: count(args, 1); return make(t_string_, {str(args[0])});
        case Std::Round:
        // Round and Trunc return Int64 from a Double argument.
        case Std::Trunc: count(args, 1); return make(t_int64_, {real(args[0])});
        case Std::Sqrt: count(args, 1); return make(t_double_, {real(args[0])});
        case Std::Abs:
        case Std::Sqr: {
            count(args, 1);
            Expr *a = args[0];
            if (!numeric(a->type->kind)) error_at(a->line, a->column, "Number expected");
            if (a->kind == EK::Const) {
                // Sqr of a constant builds a * a, which binary folds to a constant.
                if (s == Std::Sqr) return binary(Tok::Star, a, a, line, column);
                if (a->type->kind == TK::Float) return const_float(std::fabs(a->value.f), line, column);
                const Type *t = int_result(a->type, a->type);
                // Abs of a constant negates negative values with neg64, then narrows to the result
                // range given by int_result.
                const std::int64_t v = a->value.i < 0 ? neg64(a->value.i) : a->value.i;
                return const_int(narrow(v, static_cast<int>(t->range)), t, line, column);
            }
            return make(a->type->kind == TK::Float ? t_double_ : int_result(a->type, a->type), {a});
        }
        case Std::Min:
        case Std::Max: {
            count(args, 2);
            Expr *a = args[0], *b = args[1];
            if (!numeric(a->type->kind) || !numeric(b->type->kind)) error_at(line, column, "Numbers expected");
            // Mixed Min and Max promote both sides to Double; two integers keep an integer type
            // from int_result.
            if (a->type->kind == TK::Float || b->type->kind == TK::Float)
                return make(t_double_, {to_float(a), to_float(b)});
            return make(int_result(a->type, b->type), {a, b});
        }
        case Std::Chr: {
            count(args, 1);
            Expr *a = integer(args[0]);
            if (a->kind == EK::Const) {
                // A constant code must be 0 to 255 and becomes a Char constant; a non-constant
                // code gets a Chr node.
                if (a->value.i < 0 || a->value.i > 255)
                    error_at(a->line, a->column, "Chr: character code out of range");
                return const_int(a->value.i, t_char_, line, column);
            }
            return make(t_char_, {a});
        }
        case Std::Ord: {
            count(args, 1);
            Expr *a = args[0];
            if (!ordinal(a->type->kind)) error_at(a->line, a->column, "Ordinal value expected");
            // Ord of an integer is the value itself; Char and Bool codes are retyped to Integer.
            if (a->type->kind == TK::Int) return a;
            return conv_node(Conv::Retype, a, t_integer_);
        }
        case Std::Length: {
            count(args, 1);
            Expr *a = args[0];
            switch (a->type->kind) {
                case TK::Char: return const_int(1, t_integer_, line, column);
                // A static array's length is constant: bounds 1..10 give 10 - 1 + 1 = 10.
                case TK::StaticArray: return const_int(a->type->hi - a->type->lo + 1, t_integer_, line, column);
                case TK::String:
                    if (a->kind == EK::Const)
                        return const_int(static_cast<std::int64_t>(a->value.s.size()), t_integer_, line, column);
                    return make(t_integer_, {a});
                case TK::DynArray: return make(t_integer_, {a});
                default: error_at(a->line, a->column, "String or array expected");
            }
        }
        // Any other standard routine id has no value in an expression.
        default: error_at(line, column, "Procedure has no value");
    }
}

}  // namespace pscript::detail
