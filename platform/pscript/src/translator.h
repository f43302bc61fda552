// The compiler: a recursive-descent parser that checks types as it goes and
// generates register-machine code statement by statement. Expressions are
// parsed into small typed trees first, so that conversions, constant folding,
// short-circuit conditions and in-place string appends can be chosen before
// any code is written; statements are translated as soon as they are read.
//
// The compiler stops at the first error. Errors are thrown as CompileError
// and become the compiler's one message.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode.h"
#include "lexer.h"

namespace pscript::detail {

struct CompileError {
    int line;
    int column;
    std::string text;
};

enum class TK : std::uint8_t {
    Int,
    Bool,
    Char,
    Float,
    String,
    StaticArray,
    DynArray,
    Record,
    Nil,           // the type of nil
    Void,          // a procedure's "result"
    ReplaceFlags,  // StringReplace's flag set
};

// Integer ranges, numbered as NARROW's immediate; S64 needs no narrowing.
enum class IntRange : std::uint8_t {
    S8 = 0,
    U8,
    S16,
    U16,
    S32,
    U32,
    S64
};

struct Type;

struct Field {
    std::string key;  // upper case
    std::string name;
    const Type *type;
    std::uint32_t offset;
};

struct Type {
    TK kind = TK::Int;
    std::string name;
    IntRange range = IntRange::S64;
    bool single = false;           // Single: stored with float precision
    const Type *elem = nullptr;    // arrays
    const Type *index = nullptr;   // static arrays: the type of the index
    std::int64_t lo = 0, hi = -1;  // static arrays
    std::vector<Field> fields;     // records
    std::uint32_t slots = 1;
    mutable int layout = -1;  // element layout index, once a SetLength needs it
    mutable int bounds = -1;  // bounds table index, once an index needs it
};

// A compile-time value.
struct CV {
    std::int64_t i = 0;
    double f = 0;
    std::string s;
};

struct RoutineDecl;

struct Symbol {
    enum class Kind {
        Const,
        Type,
        Var,
        Routine,
        Builtin
    };
    enum class Where {
        Global,
        Local,
        Ref
    };  // Ref: the slot holds a Ref to the variable
    Kind kind = Kind::Var;
    std::string name;
    const Type *type = nullptr;
    CV value;                    // Const
    Where where = Where::Local;  // Var
    std::uint32_t slot = 0;
    bool readonly = false;  // const parameters
    bool loop = false;      // a for loop's control variable, while the loop runs
    RoutineDecl *routine = nullptr;
    int builtin = 0;
};

struct Param {
    std::string name;
    const Type *type;
    enum class Mode {
        Value,
        Const,
        Var
    } mode = Mode::Value;
    // Passed as a Ref: var parameters, and const ones of structured types.
    bool by_ref() const;
    std::uint32_t slots() const { return by_ref() ? 1 : type->slots; }
};

struct RoutineDecl {
    std::string name;
    std::vector<Param> params;
    const Type *result = nullptr;  // nullptr for a procedure
    int index = -1;                // routine table index, or import index for a host routine
    bool host = false;
    bool defined = false;
    int line = 0, column = 0;
};

// Standard routines the compiler knows by name.
enum class Std {
    IntToStr,
    StrToInt,
    StrToInt64,
    StrToIntDef,
    FloatToStr,
    StrToFloat,
    Format,
    Copy,
    Pos,
    Delete,
    Insert,
    UpperCase,
    LowerCase,
    Trim,
    TrimLeft,
    TrimRight,
    StringReplace,
    Round,
    Trunc,
    Abs,
    Sqrt,
    Sqr,
    Min,
    Max,
    Chr,
    Ord,
    Inc,
    Dec,
    Length,
    SetLength,
    High,
    Low,
    ExceptionMessage,
};

enum class EK : std::uint8_t {
    Const,
    Var,
    Field,     // a: record; offset
    Index,     // a: array, b: index
    StrIndex,  // a: string, b: index
    Call,      // routine, args
    Std,       // std, args (already converted)
    Unary,     // op, a
    Binary,    // op, a, b
    Conv,      // conv, a
    In,        // a: value; args: pairs of low and high bounds
};

enum class Conv : std::uint8_t {
    IntToFloat,
    CharToStr,
    Narrow,
    Single,
    Retype
};

struct Expr {
    EK kind = EK::Const;
    const Type *type = nullptr;
    int line = 0, column = 0;
    int depth = 1;
    CV value;
    Symbol *sym = nullptr;
    Expr *a = nullptr;
    Expr *b = nullptr;
    std::uint32_t offset = 0;
    Tok op = Tok::End;
    Conv conv = Conv::Retype;
    RoutineDecl *routine = nullptr;
    Std std = Std::Length;
    std::vector<Expr *> args;
    bool has_user_call = false;  // the tree calls a routine of the script
};

// Where a value lives while code is generated.
struct Place {
    enum class K {
        Slot,
        Global,
        Ref
    } k = K::Slot;
    std::uint32_t slot = 0;  // Slot: first slot; Global: first global; Ref: slot holding the Ref
    std::uint32_t off = 0;   // Ref: slots past the Ref's target
};

struct Label {
    std::vector<std::pair<std::uint32_t, int>> uses;  // instruction, operand
    std::int64_t at = -1;
};

class Translator {
  public:
    using UsesHandler = std::function<bool(std::string_view)>;

    // hosts: the headings declared so far; the uses handler may add to them.
    Translator(std::string_view source, const std::vector<std::string> *hosts, UsesHandler uses);

    // Compiles the program; throws CompileError.
    Program compile();

    // Checks a host routine heading; returns its run-time name (upper case).
    // Throws CompileError.
    static std::string check_host_heading(std::string_view heading);

  private:
    // ---- tokens
    void next();
    bool accept(Tok k);
    void expect(Tok k);
    std::string expect_name();
    [[noreturn]] void error(const std::string &text) const;
    [[noreturn]] void error_at(int line, int column, const std::string &text) const;
    [[noreturn]] void expected(const std::string &what) const;

    // ---- symbols and types
    void declare(const std::string &key, Symbol *s, int line, int column);
    Symbol *lookup(const std::string &key) const;
    Symbol *new_symbol();
    Type *new_type();
    void add_system();
    void add_host(std::string_view heading);
    void add_new_hosts();
    void routine_heading(RoutineDecl &d, bool is_function);
    const Type *parse_type();
    const Type *array_type(const Type *elem, const Type *index, std::int64_t lo, std::int64_t hi);
    const Type *int_result(const Type *a, const Type *b) const;
    const Type *dyn_array_type(const Type *elem);
    std::uint32_t checked_slots(std::uint64_t n) const;

    // ---- declarations
    void parse_program();
    void parse_uses();
    void parse_const_section();
    void parse_type_section();
    void parse_var_section(bool global);
    void parse_routine(bool is_function);
    void parse_params(RoutineDecl &d);
    const Type *parse_param_type();

    // ---- statements
    void statement();
    void statement_list(Tok end1, Tok end2 = Tok::End);
    void assignment_or_call();
    void if_statement();
    void case_statement();
    void for_statement();
    void while_statement();
    void repeat_statement();
    void try_statement();
    void jump_statement(int kind);  // 0 break, 1 continue, 2 exit
    void assign(Expr *target, Expr *value);
    void std_procedure(Std s, int line, int column);

    // ---- expressions
    Expr *expression();
    Expr *simple_expression();
    Expr *term();
    Expr *factor();
    Expr *designator_tail(Expr *e);
    Expr *name_factor();
    Expr *call_expr(RoutineDecl *d, int line, int column);
    Expr *std_function(Std s, int line, int column);
    std::vector<Expr *> arg_list();
    Expr *in_expr(Expr *value);
    Expr *node(EK k, const Type *t, int line, int column);
    Expr *const_int(std::int64_t v, const Type *t, int line, int column);
    Expr *const_float(double v, int line, int column);
    Expr *const_string(std::string v, int line, int column);
    Expr *unary(Tok op, Expr *a, int line, int column);
    Expr *binary(Tok op, Expr *a, Expr *b, int line, int column);
    Expr *convert(Expr *e, const Type *to, const std::string &context);
    Expr *to_float(Expr *e);
    Expr *to_string(Expr *e);
    Expr *conv_node(Conv c, Expr *a, const Type *t);
    Expr *fold(Expr *e);
    void finish(Expr *e);  // depth limit
    bool assignable(const Type *from, const Type *to) const;
    bool same_type(const Type *a, const Type *b) const;
    bool is_designator(const Expr *e) const;
    Symbol *root_var(const Expr *e) const;
    void check_writable(Expr *e, const std::string &what);
    static bool mentions(const Expr *e, const Symbol *s);

    // ---- code generation
    std::uint32_t emit(Op op, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0);
    std::uint32_t here() const { return static_cast<std::uint32_t>(code_.size()); }
    void jump_to(Label &l, std::uint32_t pc, int operand);
    void place_label(Label &l);
    void emit_jump(Op op, Label &l, std::int32_t a = 0, std::int32_t b = 0);
    std::uint32_t temp(std::uint32_t n = 1);
    std::uint32_t pool(std::uint8_t tag, const CV &v);
    std::uint32_t const_slot(const Type *t, const CV &v);
    std::uint32_t const_slot_int(std::int64_t v);
    std::uint32_t operand(Expr *e);
    void gen(Expr *e, std::uint32_t dst);
    std::uint32_t gen_call(Expr *e);  // returns the call's area: its result is there
    void gen_std(Expr *e, std::uint32_t dst);
    std::uint32_t std_call(Expr *e);
    static bool is_std_call(const Expr *e);
    void gen_cond(Expr *e, bool jump_if, Label &target);
    Place place(Expr *e);
    Place struct_value(Expr *e);
    void make_ref(const Place &p, std::uint32_t dst);
    Place normalize(const Place &p);
    void load(const Place &p, std::uint32_t dst);
    void store(const Place &p, std::uint32_t src);
    void copy(const Place &dst, const Place &src, std::uint32_t n);
    void narrow_if_needed(const Type *t, std::uint32_t slot);
    int bounds_index(const Type *t);
    int layout_index(const Type *t);
    void type_runs(const Type *t, std::vector<TagRun> &runs) const;
    bool append_chain(Expr *e, const Symbol *target, std::vector<Expr *> &parts) const;
    static bool may_alias(const Expr *e, const Symbol *target);

    // ---- routines being compiled
    // Statements that a break, continue or exit has to leave properly. A try
    // block's kind is known only at its except or finally, so a jump out of
    // it records where it went and is pointed at the right place then.
    struct Ctl {
        enum class K {
            Loop,
            Try,
            Handler,
            Finally
        } k;
        Label *brk = nullptr;
        Label *cont = nullptr;
        std::uint32_t slot = 0;              // Try: pending slot; Handler: message slot
        std::vector<std::uint32_t> leaving;  // Try: jumps taken on the way out
    };
    void leave(std::size_t down_to);
    struct FrameState {
        RoutineDecl *decl = nullptr;  // nullptr: the main program
        std::uint32_t locals_end = 0;
        std::uint32_t top = 0;
        std::uint32_t max_top = 0;
        std::vector<std::uint32_t> consts;                   // pool index per constant slot
        std::map<std::uint32_t, std::uint32_t> const_index;  // pool index to constant slot
        std::vector<Ctl> ctl;
        Label exit;
        Symbol *result = nullptr;
        std::vector<TagRun> init;
    };
    void begin_frame(RoutineDecl *d, std::uint32_t locals_end);
    void end_frame(Routine &r, std::uint32_t entry);
    void thread_jumps(std::uint32_t entry, std::uint32_t end);
    bool in_main() const { return frame_.decl == nullptr; }

    // ---- state
    Lexer lex_;
    Token tok_;
    Token prev_;
    std::deque<Type> types_;
    std::deque<Symbol> symbols_;
    std::deque<RoutineDecl> routines_;
    std::deque<Expr> exprs_;
    std::vector<std::unordered_map<std::string, Symbol *>> scopes_;
    const std::vector<std::string> *hosts_;
    UsesHandler uses_;
    std::size_t hosts_seen_ = 0;
    std::vector<std::pair<Symbol *, Expr *>> global_inits_;
    std::vector<TagRun> global_runs_;
    int cur_line_ = 0;
    Program prog_;
    std::vector<Instr> &code_ = prog_.code;
    std::map<std::pair<int, std::string>, int> pool_index_;
    FrameState frame_;
    std::uint32_t nglobals_ = 0;
    std::vector<RoutineDecl *> declared_;
    int depth_ = 0;       // parser recursion
    int last_line_ = -1;  // line table

    const Type *t_integer_ = nullptr, *t_int64_ = nullptr, *t_cardinal_ = nullptr, *t_byte_ = nullptr;
    const Type *t_word_ = nullptr, *t_bool_ = nullptr, *t_char_ = nullptr, *t_string_ = nullptr;
    const Type *t_double_ = nullptr, *t_nil_ = nullptr, *t_void_ = nullptr, *t_flags_ = nullptr;

    friend struct DepthGuard;
};

// Counts how deep the parser has recursed: statements and parentheses
// inside each other, so that no source can exhaust the native stack.
struct DepthGuard {
    static constexpr int kMaxNesting = 200;
    Translator &t;
    explicit DepthGuard(Translator &tr) : t(tr) {
        if (++t.depth_ > kMaxNesting) t.error("Program nested too deeply");
    }
    ~DepthGuard() { --t.depth_; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

}  // namespace pscript::detail
