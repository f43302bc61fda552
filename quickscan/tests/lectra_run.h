// Runs lectra as a user would: its settings in a private configuration
// folder, the simulated reader's settings beside them, a temporary folder of
// its own and a stand-in for xdg-open on PATH that records what it was asked
// to open.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mervo.h"

extern char **environ;

namespace lectra_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
    int exit_code = -1;  // -1 when it did not end by itself
    std::string out;
    std::string err;
};

class LectraRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/lectra-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(config_dir());
        fs::create_directories(temp_dir());
        write_text(root_ / "calibration.ini", "[Calibration]\n");
        verifier_ini("CalibFile=" + (root_ / "calibration.ini").string() + "\nDecodeConfig=" SHIPPED_INI "\n");
        opener(0);
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(root_);
    }

    fs::path config_dir() const { return root_ / "config" / "Zanmor" / "Verifier"; }
    fs::path temp_dir() const { return root_ / "tmp"; }
    fs::path saved() const { return temp_dir() / "lectra.scn"; }
    fs::path opened_record() const { return root_ / "opened"; }

    // The [Application] section of verifier.ini.
    void verifier_ini(const std::string &keys) { write_text(config_dir() / "verifier.ini", "[Application]\n" + keys); }

    // reader.ini; the sweeps come as fast as lectra takes them unless the
    // text says otherwise (the first of two equal keys counts).
    void reader_ini(const std::string &text) { write_text(config_dir() / "reader.ini", text + "\n[Sweeps]\nrate=0\n"); }

    // The xdg-open stand-in: records its arguments and exits with `status`;
    // a negative status leaves no opener on PATH at all.
    void opener(int status) {
        fs::remove_all(root_ / "bin");
        if (status < 0) return;
        write_text(root_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened_record().string() +
                                                   "'\nexit " + std::to_string(status) + "\n");
        fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    }

    // Starts lectra (from `program`, by default the one built) with the
    // test's folders.
    void start(const std::string &program = LECTRA_BIN_DIR "/lectra", const std::string &tmpdir = "") {
        std::vector<std::string> env = {
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "HOME=" + root_.string(),
            "TMPDIR=" + (tmpdir.empty() ? temp_dir().string() : tmpdir),
            // Only the test's own opener is on PATH, whatever the machine has installed.
            "PATH=" + (root_ / "bin").string(),
        };
        // The sanitizers' settings of the test build reach the program too.
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            if (var.rfind("ASAN_", 0) == 0 || var.rfind("UBSAN_", 0) == 0 || var.rfind("TSAN_", 0) == 0 ||
                var.rfind("LSAN_", 0) == 0)
                env.push_back(var);
        }
        std::vector<char *> envp;
        for (std::string &s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string path = program;
        char *argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << program;
    }

    // Waits for lectra to end, at most `limit`; a run that does not end is
    // killed and reported with exit code -1.
    Outcome finish(std::chrono::seconds limit = std::chrono::seconds(120)) {
        Outcome o;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (pid_ > 0) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = 0;
                o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        o.out = read_text(root_ / "stdout");
        o.err = read_text(root_ / "stderr");
        return o;
    }

    Outcome run() {
        start();
        return finish();
    }

    bool still_running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    std::string success_output() const {
        return "Ready to scan...\nLaunching Verifier: " + saved().string() + "\nDone!\n";
    }

    fs::path root_;
    pid_t pid_ = 0;
};

}  // namespace lectra_test
