// The virtual machine that runs one loaded program once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bytecode.h"
#include "pscript/pscript.h"
#include "text.h"
#include "value.h"

namespace pscript {

// What a host function sees of its call (behind pscript::Call).
struct Call::State {
    detail::Value *args = nullptr;
    std::size_t n = 0;
    const detail::Import *import = nullptr;
    detail::Heap *heap = nullptr;
    detail::Value result;
    bool has_result = false;
    bool failed = false;
    bool fatal = false;
    std::string message;

    void refuse(std::string text) {
        if (!failed) message = std::move(text);
        failed = true;
    }
};

}  // namespace pscript

namespace pscript::detail {

class Machine {
  public:
    Machine(const Program &p, const std::vector<const Executor::HostFunction *> &hosts, const Limits &limits);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Runs the main program; false with error() and position() on failure.
    bool run();
    const std::string &error() const { return error_; }
    std::int64_t position() const { return position_; }

  private:
    struct Frame {
        std::uint32_t routine;
        std::uint32_t base;
        std::uint32_t ret;  // instruction to return to
    };
    // An instruction as the machine runs it: the address of its code, slot
    // operands as byte offsets into the frame and jump targets as byte
    // offsets into the code.
    struct XInstr {
        const void *handler;
        std::int32_t a, b, c;
        std::uint16_t d;
        Op op;
    };
    struct Handler {
        std::uint32_t frame;
        std::uint32_t target;
        std::uint32_t slot;
        bool finally;
    };

    void execute();  // returns when the main program has returned
    void prepare(void *const *handlers);
    bool catch_error(const std::string &text, std::int64_t pos);
    void ensure_stack(std::uint64_t slots);
    void enter(std::uint32_t routine, Value *fp) {
        const std::vector<Value> &t = templates_[routine];
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (t[k].tag != Tag::Nil) fp[k] = t[k];
        }
    }
    void pop_frame();
    Value &deref(const Value &ref, std::uint64_t off);
    void builtin(Builtin b, Value *args, std::uint32_t n);
    void host(std::int32_t index, Value *args, std::uint32_t n);
    void set_length_array(Value &target, std::int64_t n, std::uint32_t layout);
    void set_length_string(Value &target, std::int64_t n);
    Value make_string(std::string_view s);
    Value dyn_ref(const Value &array, std::int64_t idx);
    static Value stack_ref(std::uint32_t index);
    void load_range(Value *dst, const Value &ref, std::int32_t n);
    void store_range(const Value &ref, const Value *src, std::int32_t n);
    void append(Value &target, const Value &part);
    void append_text(Value &target, std::string_view text);
    void format(const Value &fmt, const Value *args, std::uint32_t n);
    void concat(Value &target, const Value &a, const Value &b);
    void set_char(Value &target, std::int64_t idx, std::int64_t ch);
    const XInstr *end_finally(Value &pending, const XInstr *code);
    Value char_string(std::int64_t c);
    [[noreturn]] void step_limit();

    Heap heap_;  // first: every value below is freed before it
    const Program &prog_;
    const std::vector<const Executor::HostFunction *> &hosts_;
    std::vector<Value> consts_;
    // Per routine, what entering it puts in its frame from slot 0 on: the
    // empty values of its variables and its constants (Nil: leave alone).
    std::vector<std::vector<Value>> templates_;
    // Per routine, the slots a return must let go of: those that may ever
    // hold a string, an array or a reference (constants stay, see RET).
    std::vector<std::vector<std::uint32_t>> counted_;
    void find_counted_slots();
    std::vector<Value> stack_;
    std::vector<Frame> frames_;
    std::vector<Handler> handlers_;
    std::array<Value, 256> chars_;  // one-character strings, made when first needed
    std::uint64_t steps_left_;      // jumps back and calls still allowed
    std::size_t max_depth_;
    std::uint32_t pc_ = 0;  // where execute() resumes
    std::vector<XInstr> xcode_;
    const XInstr *cur_ = nullptr;  // the instruction being executed
    std::uint32_t base_ = 0;
    std::string scratch_;  // Format's output, kept for its buffer
    // Format texts recently used, taken apart; each holds its string, so
    // that no other string can come to the same address.
    struct CachedFormat {
        Value text;
        ParsedFormat parsed;
    };
    std::vector<CachedFormat> formats_;
    std::size_t next_format_ = 0;
    ParsedFormat empty_format_;
    std::string error_;
    std::int64_t position_ = -1;
};

}  // namespace pscript::detail
