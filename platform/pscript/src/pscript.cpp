/*
 * Implements the public compile-and-run interface. Compiler keeps the declared host headings and
 * turns source into encoded bytecode text. Executor decodes that text, resolves each import to a
 * host function bound under an upper-cased name, and runs it on a new Machine. Compile errors and
 * allocation failures are caught at each entry point and reported as Message records or as error
 * text. Host functions must be bound before load, because load resolves imports against the table
 * as it is then, and run needs a successful load.
 */
#include "pscript/pscript.h"

#include <cctype>
#include <new>
#include <unordered_map>

#include "bytecode.h"
#include "machine.h"
#include "translator.h"

namespace pscript {

namespace {

// Bytes go through unsigned char because toupper of a negative char is undefined. bind stores
// names this way, so load finds an import only when its name is upper case as well.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

}  // namespace

std::string Message::text() const {
    return std::string(kind == Kind::Error ? "Error" : "Warning") + " " + std::to_string(line) + ":" +
           std::to_string(column) + ": " + description;
}

// ---------------------------------------------------------------- Compiler

struct Compiler::Impl {
    UsesHandler uses;
    std::vector<std::string> hosts;  // headings
    std::vector<std::string> names;  // their run-time names
    std::vector<Message> messages;
    std::string code;
};

Compiler::Compiler() : impl_(std::make_unique<Impl>()) {}
Compiler::~Compiler() = default;

void Compiler::on_uses(UsesHandler handler) { impl_->uses = std::move(handler); }

// The translator checks the heading and yields its run-time name. A name already present is
// refused with an error at 1:1, and only new headings are kept. These messages sit in the same
// list that compile() clears, so they are gone once compile runs.
bool Compiler::declare_host(std::string_view heading) {
    try {
        const std::string name = detail::Translator::check_host_heading(heading);
        for (const std::string &n : impl_->names) {
            if (n == name) {
                impl_->messages.push_back(
                    {Message::Kind::Error, 1, 1, "Host routine '" + name + "' is already declared"});
                return false;
            }
        }
        impl_->hosts.emplace_back(heading);
        impl_->names.push_back(name);
        return true;
    } catch (const detail::CompileError &e) {
        impl_->messages.push_back({Message::Kind::Error, e.line, e.column, "In a host declaration: " + e.text});
    } catch (const std::bad_alloc &) {
        impl_->messages.push_back({Message::Kind::Error, 0, 0, "Out of memory"});
    }
    return false;
}

// Each compile starts from empty messages and code, so a failed compile leaves code() empty.
bool Compiler::compile(std::string_view source) {
    impl_->messages.clear();
    impl_->code.clear();
    detail::Translator::UsesHandler uses;
    // The handler is wrapped only when set, so that it receives this Compiler along with the unit
    // name; otherwise the translator gets an empty handler.
    if (impl_->uses) uses = [this](std::string_view unit) { return impl_->uses(*this, unit); };
    try {
        detail::Translator t(source, &impl_->hosts, std::move(uses));
        impl_->code = detail::encode(t.compile());
        return true;
    } catch (const detail::CompileError &e) {
        impl_->messages.push_back({Message::Kind::Error, e.line, e.column, e.text});
    } catch (const std::bad_alloc &) {
        impl_->messages.push_back({Message::Kind::Error, 0, 0, "Out of memory"});
    }
    return false;
}

const std::vector<Message> &Compiler::messages() const { return impl_->messages; }
const std::string &Compiler::code() const { return impl_->code; }

// ---------------------------------------------------------------- Executor

struct Executor::Impl {
    Limits limits;
    std::unordered_map<std::string, HostFunction> functions;
    std::unique_ptr<detail::Program> program;
    // Pointers into functions stay valid across later inserts into the unordered_map, and bind
    // assigns in place to an existing key, so rebinding a name between load and run changes what
    // runs.
    std::vector<const HostFunction *> bound;  // per import of the program
    std::string error;
    std::int64_t position = -1;
    int line = 0;
    // True only inside run(), so load, run and bind called during a run, such as from a host
    // function, are refused.
    bool running = false;

    void failed(std::string text) {
        error = std::move(text);
        position = -1;
        line = 0;
    }
};

Executor::Executor(Limits limits) : impl_(std::make_unique<Impl>()) { impl_->limits = limits; }
Executor::~Executor() = default;

void Executor::bind(std::string_view name, HostFunction function) {
    if (impl_->running) return;  // the running script may be inside the old one
    impl_->functions[upper(name)] = std::move(function);
}

// The old program is dropped before decoding, so after a failed load nothing is loaded and run
// reports "No code loaded". A name bound to an empty function counts as not bound.
bool Executor::load(std::string_view code) {
    Impl &x = *impl_;
    if (x.running) {
        x.failed("The executor is running a script");
        return false;
    }
    x.program.reset();
    x.bound.clear();
    try {
        auto p = std::make_unique<detail::Program>();
        std::string error;
        if (!detail::decode(code, *p, error)) {
            x.failed(error);
            return false;
        }
        std::vector<const HostFunction *> bound;
        for (const detail::Import &imp : p->imports) {
            auto f = x.functions.find(imp.name);
            if (f == x.functions.end() || !f->second) {
                x.failed("Host function '" + imp.name + "' is not bound");
                return false;
            }
            bound.push_back(&f->second);
        }
        x.program = std::move(p);
        x.bound = std::move(bound);
    } catch (const std::bad_alloc &) {
        x.failed("Out of memory");
        return false;
    }
    // A successful load clears any earlier error.
    x.failed("");
    return true;
}

// A new Machine is built for every run, so no script state carries over. Its error and position
// are copied out before it is destroyed.
bool Executor::run() {
    Impl &x = *impl_;
    if (x.running) {
        x.failed("The executor is running a script");
        return false;
    }
    if (!x.program) {
        x.failed("No code loaded");
        return false;
    }
    x.running = true;
    bool ok = false;
    try {
        detail::Machine m(*x.program, x.bound, x.limits);
        ok = m.run();
        x.error = m.error();
        x.position = m.position();
    } catch (const std::bad_alloc &) {
        x.error = "Out of memory";
        x.position = -1;
    }
    x.running = false;
    // The program maps the code position to a source line; without a position the line is 0.
    x.line = x.position >= 0 ? x.program->line_of(static_cast<std::uint32_t>(x.position)) : 0;
    return ok;
}

const std::string &Executor::error_text() const { return impl_->error; }
std::int64_t Executor::error_position() const { return impl_->position; }
int Executor::error_line() const { return impl_->line; }

}  // namespace pscript
