// Declarations and statements.
#include <algorithm>
#include <cctype>

#include "translator.h"
#include "value.h"

namespace pscript::detail {

namespace {

// Returns the upper-case form that serves as a scope key, so names match whatever their case; the
// cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Pairs the upper-case key of a standard routine with its Std number, so add_system can declare
// every entry with a single loop.
struct StdName {
    const char *name;
    Std id;
};

// Keys are upper case because the scope maps are keyed by the upper-case form of a name.
// add_system stores each id as an int in Symbol::builtin, and assignment_or_call treats negative
// builtin numbers as jump statements.
constexpr StdName kStdNames[] = {
    {"INTTOSTR", Std::IntToStr},
    {"STRTOINT", Std::StrToInt},
    {"STRTOINT64", Std::StrToInt64},
    {"STRTOINTDEF", Std::StrToIntDef},
    {"FLOATTOSTR", Std::FloatToStr},
    {"STRTOFLOAT", Std::StrToFloat},
    {"FORMAT", Std::Format},
    {"COPY", Std::Copy},
    {"POS", Std::Pos},
    {"DELETE", Std::Delete},
    {"INSERT", Std::Insert},
    {"UPPERCASE", Std::UpperCase},
    {"LOWERCASE", Std::LowerCase},
    {"TRIM", Std::Trim},
    {"TRIMLEFT", Std::TrimLeft},
    {"TRIMRIGHT", Std::TrimRight},
    {"STRINGREPLACE", Std::StringReplace},
    {"ROUND", Std::Round},
    {"TRUNC", Std::Trunc},
    {"ABS", Std::Abs},
    {"SQRT", Std::Sqrt},
    {"SQR", Std::Sqr},
    {"MIN", Std::Min},
    {"MAX", Std::Max},
    {"CHR", Std::Chr},
    {"ORD", Std::Ord},
    {"INC", Std::Inc},
    {"DEC", Std::Dec},
    {"LENGTH", Std::Length},
    {"SETLENGTH", Std::SetLength},
    {"HIGH", Std::High},
    {"LOW", Std::Low},
    {"EXCEPTIONMESSAGE", Std::ExceptionMessage},
};

// Builtin symbols with these numbers are the jump statements.
constexpr int kBreak = -1, kContinue = -2, kExit = -3;

// These five standard routines are statements. assignment_or_call sends them to std_procedure; any
// other builtin falls through to name_factor as an expression.
bool is_procedure(Std s) {
    return s == Std::Inc || s == Std::Dec || s == Std::SetLength || s == Std::Delete || s == Std::Insert;
}

}  // namespace

// A var parameter is always passed by reference. A const parameter is passed by reference only for
// a record or a static array; other const parameters are local slots, made read-only in
// parse_routine.
bool Param::by_ref() const {
    return mode == Mode::Var || (mode == Mode::Const && (type->kind == TK::Record || type->kind == TK::StaticArray));
}

// hosts may be null, in which case add_new_hosts does nothing. The vector is read again each time
// add_new_hosts runs, so entries appended while compiling are still picked up.
Translator::Translator(std::string_view source, const std::vector<std::string> *hosts, UsesHandler uses)
    : lex_(source), hosts_(hosts), uses_(std::move(uses)) {}

// The scope order is fixed: index 0 is the system, 1 is the host routines (add_host writes
// scopes_[1] directly), and 2 is the program. Routine 0 is main, which parse_program completes.
// next() loads the first token before parsing starts.
Program Translator::compile() {
    scopes_.emplace_back();  // the system unit
    add_system();
    scopes_.emplace_back();  // host routines
    add_new_hosts();
    scopes_.emplace_back();  // the program
    prog_.routines.emplace_back().name = "main";
    next();
    parse_program();
    return std::move(prog_);
}

// ---------------------------------------------------------------- tokens

void Translator::next() {
    // prev_ keeps the token just consumed, so callers can place code at its line, for example the
    // line of a closing 'end'. A lexer failure becomes a CompileError at the lexer's own position.
    prev_ = tok_;
    if (!lex_.next(tok_)) throw CompileError{lex_.error_line(), lex_.error_column(), lex_.error()};
}

// Consumes the current token only when it has kind k; otherwise nothing moves.
bool Translator::accept(Tok k) {
    if (tok_.kind != k) return false;
    next();
    return true;
}

// On a mismatch it throws with a message of the form "X expected but Y found".
void Translator::expect(Tok k) {
    if (!accept(k)) expected(describe(k));
}

// Returns the spelling as written, not the upper-case key. Callers that need to declare the name
// copy the Token first to keep its key and position.
std::string Translator::expect_name() {
    if (tok_.kind != Tok::Name) expected("identifier");
    std::string s = tok_.spelling;
    next();
    return s;
}

// Reports at the current token. Like error_at, it throws and never returns.
void Translator::error(const std::string &text) const { error_at(tok_.line, tok_.column, text); }

// Every error path ends here in a throw. Callers such as parse_type depend on this and need no
// return after the call.
void Translator::error_at(int line, int column, const std::string &text) const {
    throw CompileError{line, column, text};
}

// Example: at "end" where ';' is required, the text is "';' expected but <description of end>
// found".
void Translator::expected(const std::string &what) const { error(what + " expected but " + describe(tok_) + " found"); }

// ---------------------------------------------------------------- symbols and types

Symbol *Translator::new_symbol() { return &symbols_.emplace_back(); }
Type *Translator::new_type() { return &types_.emplace_back(); }

// Only the innermost scope is checked. A local may therefore shadow a global, host or system name,
// but not another name in the same scope. The message uses the symbol's spelling, not the key.
void Translator::declare(const std::string &key, Symbol *s, int line, int column) {
    auto &scope = scopes_.back();
    if (scope.count(key)) error_at(line, column, "Identifier redeclared: '" + s->name + "'");
    scope.emplace(key, s);
}

// Searches from the innermost scope outward and returns the first match. Program names thus shadow
// host routines, which shadow system names. Returns null when no scope has the key.
Symbol *Translator::lookup(const std::string &key) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(key);
        if (f != it->end()) return f->second;
    }
    return nullptr;
}

// Fills the current (innermost) scope with the built-in types, their aliases, constants and
// builtin symbols. Aliases such as INTEGER and LONGINT point to one Type object, so comparisons by
// pointer treat them as the same type.
void Translator::add_system() {
    // The range is given for the integer types. Every other kind gets the default S64.
    auto make = [&](TK kind, const char *name, IntRange range = IntRange::S64) {
        Type *t = new_type();
        t->kind = kind;
        t->name = name;
        t->range = range;
        return t;
    };
    // The seven integer types differ only in their IntRange. int_result and Inc/Dec decide between
    // 32-bit and 64-bit code from that range.
    t_integer_ = make(TK::Int, "Integer", IntRange::S32);
    t_int64_ = make(TK::Int, "Int64", IntRange::S64);
    t_cardinal_ = make(TK::Int, "Cardinal", IntRange::U32);
    t_byte_ = make(TK::Int, "Byte", IntRange::U8);
    t_word_ = make(TK::Int, "Word", IntRange::U16);
    const Type *shortint = make(TK::Int, "ShortInt", IntRange::S8);
    const Type *smallint = make(TK::Int, "SmallInt", IntRange::S16);
    t_bool_ = make(TK::Bool, "Boolean");
    t_char_ = make(TK::Char, "Char");
    t_string_ = make(TK::String, "String");
    t_double_ = make(TK::Float, "Double");
    Type *single = make(TK::Float, "Single");
    // Single is a separate Type marked by a flag. Double, Extended and Real are all one Type.
    single->single = true;
    t_nil_ = make(TK::Nil, "nil");
    t_void_ = make(TK::Void, "procedure");
    t_flags_ = make(TK::ReplaceFlags, "TReplaceFlags");

    // These entries are placed straight into the scope rather than through declare, so there is no
    // redeclaration check here.
    auto type = [&](const char *key, const Type *t) {
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Type;
        s->name = key;
        s->type = t;
        scopes_.back().emplace(key, s);
    };
    type("INTEGER", t_integer_);
    type("LONGINT", t_integer_);
    type("INT64", t_int64_);
    type("CARDINAL", t_cardinal_);
    type("LONGWORD", t_cardinal_);
    type("BYTE", t_byte_);
    type("WORD", t_word_);
    type("SHORTINT", shortint);
    type("SMALLINT", smallint);
    type("BOOLEAN", t_bool_);
    type("CHAR", t_char_);
    type("ANSICHAR", t_char_);
    type("STRING", t_string_);
    type("ANSISTRING", t_string_);
    type("DOUBLE", t_double_);
    type("EXTENDED", t_double_);
    type("REAL", t_double_);
    type("SINGLE", single);
    type("TREPLACEFLAGS", t_flags_);

    // Values go into value.i. Booleans are stored as 1 and 0, and MaxInt is 2^31-1 typed as
    // Integer.
    auto constant = [&](const char *key, const Type *t, std::int64_t v) {
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Const;
        s->name = key;
        s->type = t;
        s->value.i = v;
        scopes_.back().emplace(key, s);
    };
    constant("TRUE", t_bool_, 1);
    constant("FALSE", t_bool_, 0);
    constant("MAXINT", t_integer_, 2147483647);
    // The two replace flags are the distinct values 1 and 2, of the type TReplaceFlags.
    constant("RFREPLACEALL", t_flags_, 1);
    constant("RFIGNORECASE", t_flags_, 2);

    // id is either a Std number from kStdNames or one of the negative jump numbers.
    auto builtin = [&](const char *key, int id) {
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Builtin;
        s->name = key;
        s->builtin = id;
        scopes_.back().emplace(key, s);
    };
    for (const StdName &n : kStdNames) builtin(n.name, static_cast<int>(n.id));
    builtin("BREAK", kBreak);
    builtin("CONTINUE", kContinue);
    builtin("EXIT", kExit);
}

// Stores the position of the name so that later errors (forward mismatch, host restrictions) point
// at it. Writing "()" with no parameters is accepted. A function must give ": type", a procedure
// must not, and the heading always ends with ';'.
void Translator::routine_heading(RoutineDecl &d, bool is_function) {
    d.line = tok_.line;
    d.column = tok_.column;
    d.name = expect_name();
    // The inner accept lets an empty list "()" pass without calling parse_params.
    if (accept(Tok::LParen)) {
        if (!accept(Tok::RParen)) {
            parse_params(d);
            expect(Tok::RParen);
        }
    }
    if (is_function) {
        expect(Tok::Colon);
        d.result = parse_param_type();
    } else if (tok_.kind == Tok::Colon) {
        error("A procedure has no result type");
    }
    expect(Tok::Semicolon);
}

// Parses one host routine heading out of its own text with a temporary lexer. It then restores the
// lexer and both tokens, so it can run in the middle of a uses clause. The heading text must end
// right after its ';'.
void Translator::add_host(std::string_view heading) {
    // Both the lexer and the current and previous tokens are saved, because next() overwrites tok_
    // and prev_.
    const Lexer saved_lex = lex_;
    const Token saved_tok = tok_, saved_prev = prev_;
    lex_ = Lexer(heading);
    next();
    RoutineDecl &d = routines_.emplace_back();
    d.host = true;
    d.defined = true;
    // The first token of the heading decides whether a ": type" result is required.
    const bool is_function = tok_.kind == Tok::Function;
    if (!is_function && tok_.kind != Tok::Procedure) expected("'procedure' or 'function'");
    next();
    routine_heading(d, is_function);
    // Tok::End is the end of the heading text, so anything after the ';' is rejected.
    if (tok_.kind != Tok::End) expected("end of the declaration");
    for (const Param &p : d.params) {
        const TK k = p.type->kind;
        // Errors point at the routine's name in the heading text, because the parameter tokens are
        // not kept.
        if (p.mode == Param::Mode::Var) error_at(d.line, d.column, "A host routine takes no var parameters");
        // Host parameters are limited to the scalar kinds Int, Bool, Char, Float and String.
        // Records, arrays and TReplaceFlags are refused.
        if (k != TK::Int && k != TK::Bool && k != TK::Char && k != TK::Float && k != TK::String) {
            error_at(d.line, d.column, "Type '" + p.type->name + "' is not supported for host routines");
        }
    }
    // Unlike the parameters, a host result cannot be Char.
    if (d.result) {
        const TK k = d.result->kind;
        if (k != TK::Int && k != TK::Bool && k != TK::Float && k != TK::String) {
            error_at(d.line, d.column, "Result type '" + d.result->name + "' is not supported for host routines");
        }
    }
    // Host routines have a scope of their own, between the system's and the
    // program's, so they may shadow a standard routine.
    Symbol *s = new_symbol();
    s->kind = Symbol::Kind::Routine;
    s->name = d.name;
    s->routine = &d;
    // emplace reports a duplicate through .second, so two hosts with the same upper-case name fail
    // here. A system name of the same key is simply shadowed, because it lives in scopes_[0].
    if (!scopes_[1].emplace(upper(d.name), s).second) {
        error_at(d.line, d.column, "Host routine '" + d.name + "' is already declared");
    }
    // Restored only on success; an error throws out of the whole compile.
    lex_ = saved_lex;
    tok_ = saved_tok;
    prev_ = saved_prev;
}

// hosts_seen_ counts the headings already added. For example, with 2 seen and the list grown to 5
// by a uses handler, the next call adds entries 2, 3 and 4 only.
void Translator::add_new_hosts() {
    if (!hosts_) return;
    for (; hosts_seen_ < hosts_->size(); ++hosts_seen_) add_host((*hosts_)[hosts_seen_]);
}

// Checks a single heading on its own, in a throwaway translator that holds only the system scope
// and an empty host scope at index 1 (where add_host writes). It throws CompileError if the
// heading is invalid. A clash with other hosts is not visible from here.
std::string Translator::check_host_heading(std::string_view heading) {
    std::vector<std::string> none;
    Translator t("", &none, {});
    t.scopes_.emplace_back();
    t.add_system();
    t.scopes_.emplace_back();
    t.add_host(heading);
    // The upper-case name is the key the routine gets in the host scope.
    return upper(t.routines_.back().name);
}

// The cap is 2^20 = 1,048,576 slots per type. Because error throws, the cast to 32 bits never
// drops high bits.
std::uint32_t Translator::checked_slots(std::uint64_t n) const {
    constexpr std::uint64_t kMaxTypeSlots = 1u << 20;
    if (n > kMaxTypeSlots) error("Type too large");
    return static_cast<std::uint32_t>(n);
}

// Builds one dimension. The element count is computed in unsigned 64-bit arithmetic so hi - lo + 1
// cannot overflow: lo = -5, hi = 5 gives 11.
const Type *Translator::array_type(const Type *elem, const Type *index, std::int64_t lo, std::int64_t hi) {
    if (hi < lo) error("Array bounds are reversed");
    const std::uint64_t len = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    // Checking the length before multiplying keeps the product at most 2^20 * 2^20 = 2^40, well
    // inside 64 bits. checked_slots then applies the real cap; for example, 10 elements of 3 slots
    // give 30.
    if (len > (1u << 20)) error("Type too large");
    Type *t = new_type();
    t->kind = TK::StaticArray;
    t->elem = elem;
    t->index = index;
    t->lo = lo;
    t->hi = hi;
    t->slots = checked_slots(len * elem->slots);
    // Bounds are printed as numbers even for Char bounds, e.g. "array[1..10] of Integer".
    t->name = "array[" + std::to_string(lo) + ".." + std::to_string(hi) + "] of " + elem->name;
    return t;
}

// Each call creates a new Type, so two separately written "array of Integer" types are different
// pointers. Slots are not set here.
const Type *Translator::dyn_array_type(const Type *elem) {
    Type *t = new_type();
    t->kind = TK::DynArray;
    t->elem = elem;
    t->name = "array of " + elem->name;
    return t;
}

const Type *Translator::parse_type() {
    DepthGuard g(*this);
    // A named type must resolve to a Type symbol. Unknown names and non-type names get separate
    // messages.
    if (tok_.kind == Tok::Name) {
        Symbol *s = lookup(tok_.text);
        if (!s) error("Unknown identifier '" + tok_.spelling + "'");
        if (s->kind != Symbol::Kind::Type) error("Type expected but '" + tok_.spelling + "' found");
        next();
        return s->type;
    }
    // With '[' the array is static; without it, "array of T" is dynamic.
    if (accept(Tok::Array)) {
        if (accept(Tok::LBracket)) {
            struct Dim {
                const Type *index;
                std::int64_t lo, hi;
            };
            std::vector<Dim> dims;
            do {
                Expr *lo = expression();
                expect(Tok::DotDot);
                Expr *hi = expression();
                // Bounds must fold to constants of the same kind, either Int or Char. A Char bound
                // gives a Char index, and an Int bound gives an Int64 index.
                if (lo->kind != EK::Const || hi->kind != EK::Const) error("Constant expression expected");
                const TK kl = lo->type->kind, kh = hi->type->kind;
                if ((kl != TK::Int && kl != TK::Char) || kl != kh) error("Invalid array bounds");
                dims.push_back({kl == TK::Char ? t_char_ : t_int64_, lo->value.i, hi->value.i});
            } while (accept(Tok::Comma));
            expect(Tok::RBracket);
            expect(Tok::Of);
            const Type *t = parse_type();
            // Dimensions are wrapped from the last one inward, so array[1..2, 0..3] of T becomes
            // array[1..2] of array[0..3] of T.
            for (auto it = dims.rbegin(); it != dims.rend(); ++it) t = array_type(t, it->index, it->lo, it->hi);
            return t;
        }
        expect(Tok::Of);
        return dyn_array_type(parse_type());
    }
    // Fields are laid out one after another. Each field's offset is the sum of the slot counts of
    // the fields before it, and the record's size is the final offset.
    if (accept(Tok::Record)) {
        Type *t = new_type();
        t->kind = TK::Record;
        t->name = "record";
        std::uint64_t offset = 0;
        // The loop stops at 'end', or after a field group with no ';', so a ';' before 'end' is
        // optional.
        while (tok_.kind != Tok::EndKw) {
            std::vector<Token> names;
            do {
                if (tok_.kind != Tok::Name) expected("identifier");
                names.push_back(tok_);
                next();
            } while (accept(Tok::Comma));
            expect(Tok::Colon);
            const Type *ft = parse_type();
            for (const Token &n : names) {
                // Duplicates are found by upper-case key, so "x" and "X" clash. The error points
                // at the repeated name.
                for (const Field &f : t->fields) {
                    if (f.key == n.text) error_at(n.line, n.column, "Duplicate field '" + n.spelling + "'");
                }
                t->fields.push_back({n.text, n.spelling, ft, static_cast<std::uint32_t>(offset)});
                offset += ft->slots;
                // Checked after each field, so the running total never passes the cap before the
                // check.
                checked_slots(offset);
            }
            if (!accept(Tok::Semicolon)) break;
        }
        expect(Tok::EndKw);
        // A record with no fields is an error.
        if (t->fields.empty()) error("A record needs at least one field");
        // The name "record" is a placeholder; parse_type_section replaces it with the declared
        // type name.
        t->slots = static_cast<std::uint32_t>(offset);
        return t;
    }
    // expected throws, so there is no return at the end of the function.
    expected("type");
}

// Parameter and result types: a type name, or "array of" a type.
const Type *Translator::parse_param_type() {
    // Only a type name or an array type is allowed, so an inline record in a heading fails with
    // "type identifier expected". parse_type also accepts a bracketed static array here.
    if (tok_.kind == Tok::Array) return parse_type();
    if (tok_.kind != Tok::Name) expected("type identifier");
    return parse_type();
}

// Chooses the result type of integer arithmetic. It is Integer when both operands fit a signed
// 32-bit value, and Int64 otherwise. Byte + Word gives Integer, while Cardinal + Integer gives
// Int64.
const Type *Translator::int_result(const Type *a, const Type *b) const {
    // Non-integer types carry the default S64, so they count as not fitting.
    auto fits32 = [](IntRange r) { return r != IntRange::U32 && r != IntRange::S64; };
    return fits32(a->range) && fits32(b->range) ? t_integer_ : t_int64_;
}

// ---------------------------------------------------------------- declarations

void Translator::parse_program() {
    // The program name is read and then ignored.
    if (accept(Tok::Program)) {
        expect_name();
        expect(Tok::Semicolon);
    }
    // A uses clause is accepted only before the first declaration section.
    if (tok_.kind == Tok::Uses) parse_uses();
    // Sections may come in any order and any number of times, until a token that starts none of
    // them.
    for (;;) {
        if (tok_.kind == Tok::Const)
            parse_const_section();
        else if (tok_.kind == Tok::Type)
            parse_type_section();
        else if (tok_.kind == Tok::Var)
            parse_var_section(true);
        else if (tok_.kind == Tok::Procedure || tok_.kind == Tok::Function)
            parse_routine(tok_.kind == Tok::Function);
        else
            break;
    }
    // declared_ holds every routine declared in the program. Any routine still undefined here was
    // declared forward and never given a body.
    for (const RoutineDecl *d : declared_) {
        if (!d->defined) error_at(d->line, d->column, "Unsatisfied forward declaration '" + d->name + "'");
    }
    if (tok_.kind != Tok::Begin) expected("'begin'");
    cur_line_ = tok_.line;
    next();
    // The globals' initialisation runs become the main frame's init, so globals are prepared when
    // main starts.
    begin_frame(nullptr, nglobals_);
    frame_.init = global_runs_;
    const std::uint32_t entry = here();
    // Initial values are stored into their globals in declaration order, before the first
    // statement of main.
    for (const auto &[sym, value] : global_inits_) {
        cur_line_ = value->line;
        gen(value, sym->slot);
    }
    statement_list(Tok::EndKw);
    expect(Tok::EndKw);
    if (tok_.kind != Tok::Dot) expected("'.'");
    // Whatever follows the final "end." is not part of the program.
    place_label(frame_.exit);
    // The exit label sits just before RET, so an Exit in main jumps here.
    emit(Op::RET);
    end_frame(prog_.routines[0], entry);
    prog_.nglobals = nglobals_;
}

// Each unit name is passed, as spelled, to the uses handler. No handler, or a false return, means
// the unit is not found. Headings the handler added are parsed right after each unit.
void Translator::parse_uses() {
    next();
    do {
        if (tok_.kind != Tok::Name) expected("identifier");
        const Token unit = tok_;
        next();
        if (!uses_ || !uses_(unit.spelling)) error_at(unit.line, unit.column, "Unit '" + unit.spelling + "' not found");
        add_new_hosts();
    } while (accept(Tok::Comma));
    expect(Tok::Semicolon);
}

// The section continues while the next token is a name, so it ends at the next keyword.
void Translator::parse_const_section() {
    next();
    do {
        const Token name = tok_;
        expect_name();
        const Type *declared = nullptr;
        // With a type, the value is converted to it first. The result must still be a constant
        // after that conversion.
        if (accept(Tok::Colon)) declared = parse_type();
        expect(Tok::Eq);
        Expr *e = expression();
        if (declared) e = convert(e, declared, "constant");
        if (e->kind != EK::Const) error_at(e->line, e->column, "Constant expression expected");
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Const;
        s->name = name.spelling;
        s->type = e->type;
        s->value = e->value;
        // A typed constant is still a Const symbol, not a variable.
        declare(name.text, s, name.line, name.column);
        expect(Tok::Semicolon);
    } while (tok_.kind == Tok::Name);
}

// The section continues while the next token is a name.
void Translator::parse_type_section() {
    next();
    do {
        const Token name = tok_;
        expect_name();
        expect(Tok::Eq);
        const Type *t = parse_type();
        // Only a freshly built record still has the placeholder name. With "TAlias = TPoint", the
        // alias shares the Type, which keeps the name TPoint. new_type created the object here, so
        // the const_cast only removes const that this code added.
        if (t->kind == TK::Record && t->name == "record") const_cast<Type *>(t)->name = name.spelling;
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Type;
        s->name = name.spelling;
        s->type = t;
        declare(name.text, s, name.line, name.column);
        expect(Tok::Semicolon);
    } while (tok_.kind == Tok::Name);
}

// Globals are counted in nglobals_. Locals follow the parameters in the frame, from
// frame_.locals_end. Each name gets its own slots.
void Translator::parse_var_section(bool global) {
    next();
    do {
        std::vector<Token> names;
        do {
            if (tok_.kind != Tok::Name) expected("identifier");
            names.push_back(tok_);
            next();
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        const Type *t = parse_type();
        // TReplaceFlags exists only for its constants and cannot be used as a variable type.
        if (t->kind == TK::ReplaceFlags) error("Variables of type TReplaceFlags are not supported");
        Expr *init = nullptr;
        if (tok_.kind == Tok::Eq) {
            // Example: "var a, b: Integer = 1" is rejected, and so is any local with an initial
            // value.
            if (!global || names.size() != 1) error("Only a single global variable can have an initial value");
            next();
            init = convert(expression(), t, "initial value");
            if (init->kind != EK::Const) error_at(init->line, init->column, "Constant expression expected");
        }
        for (const Token &n : names) {
            Symbol *s = new_symbol();
            s->kind = Symbol::Kind::Var;
            s->name = n.spelling;
            s->type = t;
            std::uint32_t &cursor = global ? nglobals_ : frame_.locals_end;
            // The sum is taken in 64 bits so it cannot wrap. The limit is 2^22 = 4,194,304 slots.
            if (cursor + static_cast<std::uint64_t>(t->slots) > (1u << 22)) error("Too many variables");
            s->slot = cursor;
            s->where = global ? Symbol::Where::Global : Symbol::Where::Local;
            cursor += t->slots;
            // Records how the new slots are initialised: global runs go into main's init, local
            // runs into this frame's init.
            type_runs(t, global ? global_runs_ : frame_.init);
            // Raising top past the locals keeps temporaries from overlapping them.
            if (!global) frame_.top = frame_.max_top = frame_.locals_end;
            declare(n.text, s, n.line, n.column);
            // The initial value is stored at the start of main, in parse_program.
            if (init) global_inits_.emplace_back(s, init);
        }
        expect(Tok::Semicolon);
    } while (tok_.kind == Tok::Name);
}

// A mode applies to its whole name group, and groups are separated by ';'. "var a, b: Integer; s:
// String" gives two var parameters and one value parameter.
void Translator::parse_params(RoutineDecl &d) {
    do {
        Param::Mode mode = Param::Mode::Value;
        if (accept(Tok::Var))
            mode = Param::Mode::Var;
        else if (accept(Tok::Const))
            mode = Param::Mode::Const;
        std::vector<std::string> names;
        do names.push_back(expect_name());
        while (accept(Tok::Comma));
        expect(Tok::Colon);
        const Type *t = parse_param_type();
        for (std::string &n : names) d.params.push_back({std::move(n), t, mode});
    } while (accept(Tok::Semicolon));
}

// A definition must repeat its forward heading exactly. That means the same parameter count, a
// result in both or neither, pointer-identical types, the same modes, and the same names ignoring
// case.
static bool same_heading(const RoutineDecl &a, const RoutineDecl &b) {
    if (a.params.size() != b.params.size() || (a.result == nullptr) != (b.result == nullptr)) return false;
    if (a.result && a.result != b.result) return false;
    for (std::size_t k = 0; k < a.params.size(); ++k) {
        if (a.params[k].type != b.params[k].type || a.params[k].mode != b.params[k].mode ||
            upper(a.params[k].name) != upper(b.params[k].name)) {
            return false;
        }
    }
    return true;
}

// The heading is parsed into a temporary first. It becomes the body of a forward declaration only
// when the current scope holds an undefined routine with this key.
void Translator::parse_routine(bool is_function) {
    next();
    RoutineDecl heading;
    routine_heading(heading, is_function);
    const std::string key = upper(heading.name);
    RoutineDecl *d = nullptr;
    // Only the current scope is searched, so a routine named like a host or standard routine
    // shadows it instead of clashing.
    auto found = scopes_.back().find(key);
    if (found != scopes_.back().end() && found->second->kind == Symbol::Kind::Routine &&
        !found->second->routine->defined) {
        d = found->second->routine;
        if (!same_heading(*d, heading)) {
            error_at(heading.line, heading.column,
                     "Declaration of '" + heading.name + "' differs from its forward declaration");
        }
        // The names match ignoring case, so only their spelling can differ here.
        d->params = heading.params;  // the body uses these names
    } else {
        d = &routines_.emplace_back(std::move(heading));
        // Program routines are numbered by their place in prog_.routines; index 0 is main.
        d->index = static_cast<int>(prog_.routines.size());
        prog_.routines.emplace_back().name = d->name;
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Routine;
        s->name = d->name;
        s->routine = d;
        declare(key, s, d->line, d->column);
        declared_.push_back(d);
        // "forward" is written as a name, not a keyword. The routine stays undefined until its
        // body appears.
        if (tok_.kind == Tok::Name && tok_.text == "FORWARD") {
            next();
            expect(Tok::Semicolon);
            return;
        }
    }
    // Once defined is set, a second body with the same name takes the other branch and fails in
    // declare as redeclared.
    d->defined = true;

    scopes_.emplace_back();
    begin_frame(d, 0);
    // Frame layout: the result takes slots 0 to rs-1, the parameters follow from slot rs in order,
    // and the locals come after them.
    const std::uint32_t rs = d->result ? d->result->slots : 0;
    if (d->result) {
        Symbol *r = new_symbol();
        r->kind = Symbol::Kind::Var;
        r->name = "Result";
        r->type = d->result;
        r->where = Symbol::Where::Local;
        r->slot = 0;
        frame_.result = r;
        type_runs(d->result, frame_.init);
        // Result is placed without declare. A parameter called Result then fails in declare as
        // redeclared.
        scopes_.back().emplace("RESULT", r);
    }
    std::uint32_t slot = rs;
    for (const Param &p : d->params) {
        Symbol *s = new_symbol();
        s->kind = Symbol::Kind::Var;
        s->name = p.name;
        s->type = p.type;
        // by_ref parameters become Ref symbols. Const ones are read-only, which check_writable
        // enforces.
        s->where = p.by_ref() ? Symbol::Where::Ref : Symbol::Where::Local;
        s->readonly = p.mode == Param::Mode::Const;
        s->slot = slot;
        // Same 2^22-slot limit as for variables, added in 64 bits.
        if (slot + static_cast<std::uint64_t>(p.slots()) > (1u << 22)) error("Too many parameters");
        slot += p.slots();
        // Errors point at the routine name, because only parameter names are kept.
        declare(upper(p.name), s, d->line, d->column);
    }
    // The parameters get one run tagged Nil, whose length is their total slot count. When there
    // are no parameters, no run is added.
    if (slot > rs) frame_.init.push_back({static_cast<std::uint8_t>(Tag::Nil), slot - rs});
    // Locals and temporaries start above the parameters.
    frame_.locals_end = frame_.top = frame_.max_top = slot;

    // A routine may have its own const, type and var sections; nested routines are refused.
    for (;;) {
        if (tok_.kind == Tok::Const)
            parse_const_section();
        else if (tok_.kind == Tok::Type)
            parse_type_section();
        else if (tok_.kind == Tok::Var)
            parse_var_section(false);
        else if (tok_.kind == Tok::Procedure || tok_.kind == Tok::Function)
            error("Nested routines are not supported");
        else
            break;
    }
    if (tok_.kind != Tok::Begin) expected("'begin'");
    cur_line_ = tok_.line;
    next();
    const std::uint32_t entry = here();
    statement_list(Tok::EndKw);
    expect(Tok::EndKw);
    // The exit code is placed at the line of the routine's closing 'end'.
    cur_line_ = prev_.line;
    // A routine body ends with "end;", whereas the program ends with "end.".
    expect(Tok::Semicolon);
    place_label(frame_.exit);
    emit(Op::RET);
    end_frame(prog_.routines[static_cast<std::size_t>(d->index)], entry);
    // Dropping the scope removes Result, the parameters and the local names.
    scopes_.pop_back();
}

// ---------------------------------------------------------------- statements

void Translator::statement_list(Tok end1, Tok end2) {
    // Statements are separated by ';'. Because statement() accepts the closing tokens as an empty
    // statement, "begin a; end" parses. The closing token is left for the caller to consume.
    for (;;) {
        statement();
        if (accept(Tok::Semicolon)) continue;
        if (tok_.kind != end1 && tok_.kind != end2) expected("';'");
        return;
    }
}

void Translator::statement() {
    DepthGuard g(*this);
    // Restoring top at the end frees any temporaries the statement used.
    const std::uint32_t mark = frame_.top;
    cur_line_ = tok_.line;
    switch (tok_.kind) {
        case Tok::Begin:
            next();
            statement_list(Tok::EndKw);
            expect(Tok::EndKw);
            break;
        case Tok::If: if_statement(); break;
        case Tok::Case: case_statement(); break;
        case Tok::For: for_statement(); break;
        case Tok::While: while_statement(); break;
        case Tok::Repeat: repeat_statement(); break;
        case Tok::Try: try_statement(); break;
        case Tok::Name: assignment_or_call(); break;
        // These tokens can follow a statement, so they make an empty statement and are not
        // consumed.
        case Tok::Semicolon:
        case Tok::EndKw:
        case Tok::Until:
        case Tok::Except:
        case Tok::Finally:
        case Tok::Else:
        case Tok::End: break;  // the empty statement
        default: expected("statement");
    }
    frame_.top = mark;
}

// The order of the checks matters: jump statements first, then builtin procedures, then routine
// calls or assignment to the function result, and finally any other designator or expression.
void Translator::assignment_or_call() {
    const Token t = tok_;
    Symbol *s = lookup(t.text);
    if (!s) error("Unknown identifier '" + t.spelling + "'");
    if (s->kind == Symbol::Kind::Builtin) {
        if (s->builtin < 0) {
            next();
            // Maps the jump numbers to 0 for Break, 1 for Continue and 2 for Exit.
            jump_statement(s->builtin == kBreak ? 0 : s->builtin == kContinue ? 1 : 2);
            return;
        }
        if (is_procedure(static_cast<Std>(s->builtin))) {
            next();
            std_procedure(static_cast<Std>(s->builtin), t.line, t.column);
            return;
        }
    }
    if (s->kind == Symbol::Kind::Routine) {
        next();
        // Inside a function's own body, "Name := value" assigns to Result. Anywhere else the name
        // is a call.
        if (tok_.kind == Tok::Assign && s->routine == frame_.decl && frame_.result) {
            next();
            Expr *target = node(EK::Var, frame_.result->type, t.line, t.column);
            target->sym = frame_.result;
            assign(target, expression());
            return;
        }
        Expr *call = call_expr(s->routine, t.line, t.column);
        // The call is parsed first, so "f(x) := y" reaches this specific message.
        if (tok_.kind == Tok::Assign) error("Cannot assign to the result of a call");
        gen_call(call);
        return;
    }
    Expr *e = name_factor();
    if (accept(Tok::Assign)) {
        assign(e, expression());
        return;
    }
    // A standard function used as a statement is evaluated into a temporary and its value
    // discarded. Void standard calls get the "':=' expected" error instead.
    if (e->kind == EK::Std && e->type->kind != TK::Void) {
        gen(e, temp(e->type->slots));
        return;
    }
    expected("':='");
}

// gen_cond jumps to otherwise when the condition is false. An else always binds to the innermost
// if, because the inner statement() reaches it first.
void Translator::if_statement() {
    next();
    Expr *c = expression();
    if (c->type->kind != TK::Bool) error_at(c->line, c->column, "Boolean expression expected");
    expect(Tok::Then);
    Label otherwise, end;
    gen_cond(c, false, otherwise);
    statement();
    if (accept(Tok::Else)) {
        emit_jump(Op::JMP, end);
        place_label(otherwise);
        statement();
        place_label(end);
    } else {
        place_label(otherwise);
    }
}

// Each label jumps to its branch's body when it matches. When none matches, control jumps on to
// the next branch's tests; after the last branch it reaches the else part or the end.
void Translator::case_statement() {
    next();
    Expr *sel = expression();
    const TK k = sel->type->kind;
    // String selectors compare by equality, one label at a time.
    const bool text = k == TK::String;
    if (k != TK::Int && k != TK::Char && k != TK::Bool && !text) {
        error_at(sel->line, sel->column, "Ordinal or string expression expected");
    }
    expect(Tok::Of);
    // The selector is evaluated once; every label compares against slot s.
    const std::uint32_t s = operand(sel);
    // A string comparison first writes its result into flag, and JT then tests it.
    const std::uint32_t flag = text ? temp() : 0;
    Label end;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    std::set<std::string> seen_text;
    while (tok_.kind != Tok::Else && tok_.kind != Tok::EndKw) {
        Label body, next_branch;
        do {
            const int line = tok_.line, column = tok_.column;
            Expr *lo = expression();
            Expr *hi = accept(Tok::DotDot) ? expression() : nullptr;
            if (text) {
                if (hi) error_at(line, column, "A string case has no ranges");
                lo = convert(lo, t_string_, "case label");
                if (lo->kind != EK::Const) error_at(line, column, "Constant expression expected");
                // String labels must be distinct constants; there are no ranges.
                if (!seen_text.insert(lo->value.s).second) error_at(line, column, "Duplicate case label");
                emit(Op::EQS, static_cast<std::int32_t>(flag), static_cast<std::int32_t>(s),
                     static_cast<std::int32_t>(const_slot(t_string_, lo->value)));
                emit_jump(Op::JT, body, static_cast<std::int32_t>(flag));
                continue;
            }
            lo = convert(lo, sel->type, "case label");
            if (hi) hi = convert(hi, sel->type, "case label");
            if (lo->kind != EK::Const || (hi && hi->kind != EK::Const)) {
                error_at(line, column, "Constant expression expected");
            }
            // A single value is stored as the range a..a, so values and ranges share one overlap
            // check.
            const std::int64_t a = lo->value.i, b = hi ? hi->value.i : a;
            if (b < a) error_at(line, column, "Empty case range");
            // Two ranges [x,y] and [a,b] overlap when a <= y and x <= b. For example, 1..5
            // followed by 5..8 is rejected at 5.
            for (const auto &[x, y] : seen) {
                if (a <= y && x <= b) error_at(line, column, "Duplicate case label");
            }
            seen.emplace_back(a, b);
            if (a == b) {
                emit_jump(Op::JEQ, body, static_cast<std::int32_t>(s), static_cast<std::int32_t>(const_slot_int(a)));
            } else {
                // A range test jumps past when s < a, and into the body when s <= b.
                Label outside;
                emit_jump(Op::JLT, outside, static_cast<std::int32_t>(s), static_cast<std::int32_t>(const_slot_int(a)));
                emit_jump(Op::JLE, body, static_cast<std::int32_t>(s), static_cast<std::int32_t>(const_slot_int(b)));
                place_label(outside);
            }
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        // After all of a branch's labels fail, control skips this body.
        emit_jump(Op::JMP, next_branch);
        place_label(body);
        statement();
        emit_jump(Op::JMP, end);
        place_label(next_branch);
        // The last branch may omit its ';'. A ';' before else or end ends the loop through the
        // while condition.
        if (!accept(Tok::Semicolon)) break;
    }
    // The else part may hold several statements.
    if (accept(Tok::Else)) statement_list(Tok::EndKw);
    expect(Tok::EndKw);
    place_label(end);
}

// The control variable must be an ordinal variable of the current routine, or a global inside
// main. It may not be a const parameter or the variable of an enclosing for loop.
void Translator::for_statement() {
    next();
    const Token name = tok_;
    expect_name();
    Symbol *v = lookup(name.text);
    if (!v) error_at(name.line, name.column, "Unknown identifier '" + name.spelling + "'");
    if (v->kind != Symbol::Kind::Var) error_at(name.line, name.column, "Variable expected");
    const TK k = v->type->kind;
    if (k != TK::Int && k != TK::Char && k != TK::Bool) {
        error_at(name.line, name.column, "For loop variable must be of an ordinal type");
    }
    // Ref parameters do not count as local; in_main allows globals only in main's body.
    const bool local = v->where == Symbol::Where::Local || (v->where == Symbol::Where::Global && in_main());
    if (!local || v->readonly) error_at(name.line, name.column, "For loop variable must be a local variable");
    if (v->loop) error_at(name.line, name.column, "For loop variable '" + name.spelling + "' is already in use");
    expect(Tok::Assign);
    Expr *first = convert(expression(), v->type, "for loop start");
    const bool up = tok_.kind == Tok::To;
    if (!up && tok_.kind != Tok::Downto) expected("'to' or 'downto'");
    next();
    Expr *last = convert(expression(), v->type, "for loop end");
    expect(Tok::Do);

    // The end value is computed once, into end_slot.
    const std::uint32_t slot = v->slot;
    const std::uint32_t end_slot = temp();
    // When the end expression reads the variable, the start goes to a temporary first. With "for i
    // := 1 to i + 3" and i = 10, the end is 13, computed before i becomes 1.
    if (mentions(last, v)) {
        const std::uint32_t start = temp();
        gen(first, start);
        gen(last, end_slot);
        emit(Op::MOV, static_cast<std::int32_t>(slot), static_cast<std::int32_t>(start));
    } else {
        gen(first, slot);
        gen(last, end_slot);
    }
    Label body, cont, exit;
    // The loop is skipped entirely when the start is already past the end.
    emit_jump(up ? Op::JGT : Op::JLT, exit, static_cast<std::int32_t>(slot), static_cast<std::int32_t>(end_slot));
    place_label(body);
    // Break goes to exit; Continue goes to the FORUP/FORDN step at cont.
    frame_.ctl.push_back({Ctl::K::Loop, &exit, &cont, 0, {}});
    // loop blocks assignment to the variable (check_writable) and its reuse by an inner for.
    v->loop = true;
    statement();
    v->loop = false;
    frame_.ctl.pop_back();
    place_label(cont);
    // FORUP/FORDN steps the variable and jumps back to body while it has not passed end_slot.
    emit_jump(up ? Op::FORUP : Op::FORDN, body, static_cast<std::int32_t>(slot), static_cast<std::int32_t>(end_slot));
    place_label(exit);
}

// The condition is compiled after the body, and the first jump goes straight to it.
void Translator::while_statement() {
    next();
    Expr *c = expression();
    if (c->type->kind != TK::Bool) error_at(c->line, c->column, "Boolean expression expected");
    expect(Tok::Do);
    Label body, cond, exit;
    emit_jump(Op::JMP, cond);
    place_label(body);
    frame_.ctl.push_back({Ctl::K::Loop, &exit, &cond, 0, {}});
    statement();
    frame_.ctl.pop_back();
    place_label(cond);
    cur_line_ = c->line;
    // Jumps back to the body while the condition is true. cur_line_ places the test at the
    // condition's line.
    gen_cond(c, true, body);
    place_label(exit);
}

// The body runs first; the loop goes back while the condition is false. Continue goes to the
// condition.
void Translator::repeat_statement() {
    next();
    Label body, cond, exit;
    place_label(body);
    frame_.ctl.push_back({Ctl::K::Loop, &exit, &cond, 0, {}});
    statement_list(Tok::Until);
    frame_.ctl.pop_back();
    expect(Tok::Until);
    Expr *c = expression();
    if (c->type->kind != TK::Bool) error_at(c->line, c->column, "Boolean expression expected");
    place_label(cond);
    // Unlike while, no jump is needed before the body.
    gen_cond(c, false, body);
    place_label(exit);
}

// Emits TRYEXC with a placeholder target that is patched to the handler's address. Break, Continue
// and Exit inside the body record their jumps in this ctl entry through leave.
void Translator::try_statement() {
    next();
    // One slot serves the handler: the message of a caught error, or what a
    // finally block does when it ends (see ENDFIN).
    const std::uint32_t slot = temp();
    // at is the TRYEXC instruction's index, kept for patching its target.
    const std::uint32_t at = emit(Op::TRYEXC, 0, static_cast<std::int32_t>(slot));
    frame_.ctl.push_back({Ctl::K::Try, nullptr, nullptr, slot, {}});
    statement_list(Tok::Except, Tok::Finally);
    // The jumps are taken before the pop, because leave stored them in this entry.
    std::vector<std::uint32_t> leaving = std::move(frame_.ctl.back().leaving);
    frame_.ctl.pop_back();
    if (accept(Tok::Except)) {
        // On normal completion, POPTRY removes the handler and the except block is skipped.
        emit(Op::POPTRY);
        Label end;
        emit_jump(Op::JMP, end);
        code_[at].a = static_cast<std::int32_t>(here());
        // With no finally block, each leaving JMP at j goes to j+1, the address its SETI had
        // stored, so control simply continues.
        for (std::uint32_t j : leaving) code_[j].a = static_cast<std::int32_t>(j + 1);
        // "on" is a name here; only a bare except is accepted.
        if (tok_.kind == Tok::Name && tok_.text == "ON")
            error("Exception classes are not supported: use 'except' alone");
        // The handler entry keeps slot, which holds the caught error's message.
        frame_.ctl.push_back({Ctl::K::Handler, nullptr, nullptr, slot, {}});
        statement_list(Tok::EndKw);
        frame_.ctl.pop_back();
        expect(Tok::EndKw);
        place_label(end);
    } else if (accept(Tok::Finally)) {
        // The opcode is changed to TRYFIN. On normal completion the slot is set to -1 and control
        // falls into the finally block.
        code_[at].op = Op::TRYFIN;
        emit(Op::POPTRY);
        emit(Op::SETI, static_cast<std::int32_t>(slot), -1);
        // Both TRYFIN and the leaving jumps point to the first instruction of the finally block.
        code_[at].a = static_cast<std::int32_t>(here());
        for (std::uint32_t j : leaving) code_[j].a = static_cast<std::int32_t>(here());
        // A Finally entry is not a Try, so leave emits nothing for it.
        frame_.ctl.push_back({Ctl::K::Finally, nullptr, nullptr, 0, {}});
        statement_list(Tok::EndKw);
        frame_.ctl.pop_back();
        expect(Tok::EndKw);
        cur_line_ = prev_.line;
        // ENDFIN reads the slot: -1 after normal completion, or the address a leaving jump stored.
        emit(Op::ENDFIN, static_cast<std::int32_t>(slot));
    } else {
        expected("'except' or 'finally'");
    }
}

// Leaves the try blocks above ctl entry down_to: each hands control to its
// finally block (if it turns out to have one), which then comes back to the
// code right after the jump.
void Translator::leave(std::size_t down_to) {
    // Walks the ctl entries from the innermost down to index down_to, so inner try blocks are left
    // first.
    for (std::size_t k = frame_.ctl.size(); k-- > down_to;) {
        Ctl &c = frame_.ctl[k];
        // Loops, handlers and finally blocks emit nothing here.
        if (c.k != Ctl::K::Try) continue;
        const std::uint32_t p = here();
        // With p = 40: SETI at 40 stores 43, POPTRY is at 41, and the JMP at 42 is recorded. 43 is
        // the next try's SETI or the final jump.
        emit(Op::SETI, static_cast<std::int32_t>(c.slot), static_cast<std::int32_t>(p + 3));
        emit(Op::POPTRY);
        // The target p is a placeholder; try_statement rewrites it to j+1 or to the finally block.
        c.leaving.push_back(emit(Op::JMP, static_cast<std::int32_t>(p)));  // pointed later
    }
}

// kind 2 is Exit, which may carry a value for Result. Break (0) and Continue (1) use the innermost
// loop.
void Translator::jump_statement(int kind) {
    if (kind == 2) {
        if (accept(Tok::LParen)) {
            // A procedure has no Result, so Exit with a value is refused there.
            if (!frame_.result) error("Exit with a value is only possible in a function");
            Expr *target = node(EK::Var, frame_.result->type, prev_.line, prev_.column);
            target->sym = frame_.result;
            assign(target, expression());
            expect(Tok::RParen);
        }
        // Exit leaves every try block in the routine before jumping to the exit label.
        leave(0);
        emit_jump(Op::JMP, frame_.exit);
        return;
    }
    // Searches from the innermost ctl entry for the nearest loop.
    for (std::size_t k = frame_.ctl.size(); k-- > 0;) {
        if (frame_.ctl[k].k != Ctl::K::Loop) continue;
        // Only try blocks inside that loop are left.
        leave(k + 1);
        emit_jump(Op::JMP, kind == 0 ? *frame_.ctl[k].brk : *frame_.ctl[k].cont);
        return;
    }
    // Reached only when no loop encloses the statement.
    error(std::string(kind == 0 ? "Break" : "Continue") + " outside a loop");
}

// Requires a designator. Then, when root_var finds a symbol, it refuses const parameters and
// running for-loop variables.
void Translator::check_writable(Expr *e, const std::string &what) {
    if (!is_designator(e)) error_at(e->line, e->column, "Variable required for " + what);
    const Symbol *s = root_var(e);
    // With no root symbol, only the designator check applies.
    if (!s) return;
    if (s->readonly) error_at(e->line, e->column, "Cannot assign to constant parameter '" + s->name + "'");
    if (s->loop) error_at(e->line, e->column, "Cannot assign to for loop variable '" + s->name + "'");
}

// Handles three special cases before the plain store: one character of a string, a multi-slot
// record or static array, and appending to a string variable.
void Translator::assign(Expr *target, Expr *value) {
    check_writable(target, "assignment");
    cur_line_ = target->line;
    // s[i] := c needs a Char. STRSET writes into a slot; any other place goes through a reference
    // with STRSETR.
    if (target->kind == EK::StrIndex) {
        Expr *c = convert(value, t_char_, "assignment");
        const Place p = place(target->a);
        const std::uint32_t i = operand(target->b);
        const std::uint32_t v = operand(c);
        if (p.k == Place::K::Slot) {
            emit(Op::STRSET, static_cast<std::int32_t>(p.slot), static_cast<std::int32_t>(i),
                 static_cast<std::int32_t>(v));
        } else {
            const std::uint32_t r = temp();
            make_ref(p, r);
            emit(Op::STRSETR, static_cast<std::int32_t>(r), static_cast<std::int32_t>(i), static_cast<std::int32_t>(v));
        }
        return;
    }
    value = convert(value, target->type, "assignment");
    const Type *t = target->type;
    // Records and static arrays are copied slot by slot, t->slots in all.
    if (t->kind == TK::Record || t->kind == TK::StaticArray) {
        const Place src = struct_value(value);
        copy(place(target), src, t->slots);
        return;
    }
    // s := s + a + b ... appends to s in place; a Format part formats
    // straight onto the end of s.
    if (target->kind == EK::Var && t->kind == TK::String) {
        // append_chain gives the parts after s in "s := s + a + b" when the chain starts with s
        // itself.
        std::vector<Expr *> parts;
        if (append_chain(value, target->sym, parts)) {
            const Place p = place(target);
            std::uint32_t r = p.slot;
            // A global string is reached through a reference in a temporary. Other non-slot places
            // use p.slot directly with APPENDR.
            if (p.k == Place::K::Global) {
                r = temp();
                make_ref(p, r);
            }
            const Op op = p.k == Place::K::Slot ? Op::APPEND : Op::APPENDR;
            for (Expr *part : parts) {
                // Format's area holds a reference to s, then each argument. Two arguments give an
                // area of 3 slots.
                if (part->kind == EK::Std && part->std == Std::Format) {
                    const std::uint32_t n = static_cast<std::uint32_t>(part->args.size());
                    const std::uint32_t area = temp(n + 1);
                    make_ref(p, area);
                    for (std::uint32_t k = 0; k < n; ++k) gen(part->args[k], area + 1 + k);
                    cur_line_ = part->line;
                    emit(Op::CALLB, static_cast<std::int32_t>(Builtin::AppendFormat), static_cast<std::int32_t>(area),
                         static_cast<std::int32_t>(n + 1));
                } else {
                    emit(op, static_cast<std::int32_t>(r), static_cast<std::int32_t>(operand(part)));
                }
            }
            return;
        }
    }
    // A slot target receives the value directly. Any other place gets the value computed first and
    // then stored.
    const Place p = place(target);
    if (p.k == Place::K::Slot) {
        gen(value, p.slot);
    } else {
        store(p, operand(value));
    }
}

// need checks the argument count between lo and hi inclusive, for example 1 to 2 for Inc.
void Translator::std_procedure(Std s, int line, int column) {
    std::vector<Expr *> args = arg_list();
    auto need = [&](std::size_t lo, std::size_t hi) {
        if (args.size() < lo) error_at(line, column, "Not enough actual parameters");
        if (args.size() > hi) error_at(line, column, "Too many actual parameters");
    };
    switch (s) {
        case Std::Inc:
        case Std::Dec: {
            // Inc and Dec accept an integer or Char variable, but not a string character. The step
            // defaults to 1 when none is given.
            need(1, 2);
            Expr *x = args[0];
            check_writable(x, "Inc and Dec");
            const TK k = x->type->kind;
            if (x->kind == EK::StrIndex || (k != TK::Int && k != TK::Char)) {
                error_at(x->line, x->column, "Integer or Char variable expected");
            }
            Expr *n =
                args.size() > 1 ? convert(args[1], t_int64_, "Inc and Dec") : const_int(1, t_integer_, line, column);
            // Int64 and Cardinal use 64-bit operations; every other integer type, and Char, uses
            // 32-bit ones.
            const bool wide = k == TK::Int && (x->type->range == IntRange::S64 || x->type->range == IntRange::U32);
            const Place p = place(x);
            // A variable that is not in a slot is loaded into a temporary and stored back
            // afterwards.
            std::uint32_t v = p.k == Place::K::Slot ? p.slot : temp();
            if (p.k != Place::K::Slot) load(p, v);
            // The strict > INT32_MIN keeps the negated step inside 32 bits: Dec(x, -2147483648)
            // would need +2147483648, so it takes the general path.
            if (n->kind == EK::Const && n->value.i > INT32_MIN && n->value.i <= INT32_MAX) {
                const std::int64_t d = s == Std::Inc ? n->value.i : -n->value.i;
                emit(wide ? Op::INC64 : Op::INC32, static_cast<std::int32_t>(v), static_cast<std::int32_t>(d));
            } else {
                // A step that is not constant, or too large, is added or subtracted as an operand.
                const Op op = s == Std::Inc ? (wide ? Op::ADD64 : Op::ADD32) : (wide ? Op::SUB64 : Op::SUB32);
                emit(op, static_cast<std::int32_t>(v), static_cast<std::int32_t>(v),
                     static_cast<std::int32_t>(operand(n)));
            }
            // The result is narrowed to the variable's integer type, or to Byte for a Char.
            narrow_if_needed(k == TK::Int ? x->type : t_byte_, v);
            if (p.k != Place::K::Slot) store(p, v);
            return;
        }
        // Needs a writable string or dynamic array. The new length is converted to Int64 and
        // applied through a reference.
        case Std::SetLength: {
            need(2, 2);
            Expr *x = args[0];
            check_writable(x, "SetLength");
            if (x->kind == EK::StrIndex) error_at(x->line, x->column, "Variable required for SetLength");
            const TK k = x->type->kind;
            if (k != TK::String && k != TK::DynArray) error_at(x->line, x->column, "String or dynamic array expected");
            Expr *n = convert(args[1], t_int64_, "SetLength");
            const std::uint32_t r = temp();
            make_ref(place(x), r);
            const std::uint32_t len = operand(n);
            // Arrays also pass the layout index of their element type.
            if (k == TK::String)
                emit(Op::SETLENS, static_cast<std::int32_t>(r), static_cast<std::int32_t>(len));
            else
                emit(Op::SETLENA, static_cast<std::int32_t>(r), static_cast<std::int32_t>(len),
                     layout_index(x->type->elem));
            return;
        }
        // Delete(s, i, n) puts the reference to s at area 0; Insert(sub, s, i) puts it at area 1.
        case Std::Delete:
        case Std::Insert: {
            need(3, 3);
            // target is the position of the string being changed in the argument list.
            const int target = s == Std::Delete ? 0 : 1;
            Expr *x = args[static_cast<std::size_t>(target)];
            check_writable(x, builtin_name(s == Std::Delete ? Builtin::Delete : Builtin::Insert));
            if (x->kind == EK::StrIndex || x->type->kind != TK::String)
                error_at(x->line, x->column, "String variable expected");
            const std::uint32_t area = temp(3);
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t slot = area + static_cast<std::uint32_t>(k);
                // The target slot gets a reference. Insert's first argument is converted to
                // String, and the remaining arguments to Int64.
                if (k == target)
                    make_ref(place(x), slot);
                else if (k == 0)
                    gen(convert(args[0], t_string_, "Insert"), slot);
                else
                    gen(convert(args[static_cast<std::size_t>(k)], t_int64_, "Delete and Insert"), slot);
            }
            emit(Op::CALLB, static_cast<std::int32_t>(s == Std::Delete ? Builtin::Delete : Builtin::Insert),
                 static_cast<std::int32_t>(area), 3);
            return;
        }
        // The five procedures are all handled above, so any other Std reaching here is an error.
        default: error_at(line, column, "Statement expected");
    }
}

}  // namespace pscript::detail
