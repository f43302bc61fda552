// pscript: a small engine for the Pascal dialect of report scripts.
//
// A Compiler turns a source text into compiled code, a byte string that can be
// cached and loaded again any number of times. An Executor loads such a byte
// string, checks it (a corrupt or foreign string is refused, never run), and
// runs its main program. Scripts reach nothing outside the engine except the
// host functions: the host declares them to the compiler with a Pascal heading
// and binds them by name on the executor.
//
//     pscript::Compiler c;
//     c.declare_host("procedure PSWrite(const s: string);");
//     if (!c.compile(source)) {
//         for (const pscript::Message &m : c.messages()) std::cerr << ' ' << m.text() << '\n';
//     }
//     std::string code = c.code();
//
//     pscript::Executor x;
//     x.bind("PSWrite", [&](pscript::Call &call) { out += call.string(0); });
//     if (!x.load(code)) std::cerr << x.error_text() << '\n';
//     else if (!x.run()) std::cerr << x.error_text() << " at " << x.error_position() << '\n';
//
// Both classes are single-threaded; separate instances are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pscript {

// One compiler message: its kind, where it points in the source (1-based line
// and column; a column counts bytes) and what it says.
struct Message {
    enum class Kind {
        Error,
        Warning
    };
    Kind kind = Kind::Error;
    int line = 0;
    int column = 0;
    std::string description;

    // "Error 3:14: Unknown identifier 'Foo'"
    std::string text() const;
};

class Compiler {
  public:
    // Called for every unit named in a uses clause, with the name as written.
    // Return true to accept the unit; the handler may declare host functions
    // for it. Without a handler, or when it returns false, the compilation
    // fails with "Unit 'X' not found".
    using UsesHandler = std::function<bool(Compiler &, std::string_view unit)>;

    Compiler();
    ~Compiler();
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;

    void on_uses(UsesHandler handler);

    // Adds a routine to the implicit system unit from its Pascal heading, e.g.
    // "function PSGetTagResult(tag: string): string;". Parameters are value or
    // const parameters of the simple types (integers, Boolean, Char, String,
    // floats); a function returns one of those types. The run-time name the
    // executor binds is the routine's name (letter case does not matter).
    // Returns false, with an error message, when the heading is not valid.
    bool declare_host(std::string_view heading);

    // Compiles a whole program. On success code() holds the compiled code;
    // on failure messages() says why and code() is empty.
    bool compile(std::string_view source);

    const std::vector<Message> &messages() const;
    const std::string &code() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a host function sees of one call: its arguments, in the types of its
// declaration, and where its result goes. Asking for an argument in another
// type, or a missing argument, fails the call.
class Call {
  public:
    std::size_t size() const;
    std::string_view string(std::size_t index) const;  // String and Char arguments
    std::int64_t integer(std::size_t index) const;     // integer, Boolean and Char arguments
    double real(std::size_t index) const;              // float and integer arguments

    // The function's result; it is converted to the declared result type
    // (an integer where a float is declared). A function that sets no result
    // returns the empty value of its type.
    void set_result(std::string_view value);
    void set_result(const char *value) { set_result(std::string_view(value)); }
    void set_result(const std::string &value) { set_result(std::string_view(value)); }
    void set_result(std::int64_t value);
    void set_result(int value) { set_result(static_cast<std::int64_t>(value)); }
    void set_result(double value);
    void set_result(bool value);

    // Ends the call with a run-time error that the script may catch.
    void fail(std::string message);

    struct State;
    explicit Call(State &state) : s_(state) {}

  private:
    State &s_;
};

// Resource limits of one run. A script that exceeds one stops with a run-time
// error that it cannot catch.
struct Limits {
    std::uint64_t max_steps = 0;          // jumps back and calls; 0: no limit
    std::size_t max_memory = 256u << 20;  // bytes of strings, arrays and variables
    std::size_t max_depth = 100000;       // nested routine calls
};

class Executor {
  public:
    using HostFunction = std::function<void(Call &)>;

    explicit Executor(Limits limits = {});
    ~Executor();
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    // Binds a host function to the run-time name of its declaration (letter
    // case does not matter). Binding a name again replaces the function.
    void bind(std::string_view name, HostFunction function);

    // Checks and loads compiled code. Fails, with error_text(), when the byte
    // string is not compiled code of this engine, is damaged, or names a host
    // function that is not bound.
    bool load(std::string_view code);

    // Runs the main program of the loaded code from a fresh state. Fails when
    // no code is loaded or the script stops with a run-time error.
    bool run();

    // After a failed load or run: what went wrong, e.g. "Division by zero".
    const std::string &error_text() const;
    // After a failed run: the position of the failing instruction in the
    // compiled code (its index), and the source line it came from; -1 and 0
    // when the failure has no position.
    std::int64_t error_position() const;
    int error_line() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pscript
