// The simulated reader behind reader.h: one reader, found and described by
// the settings file the host names, sweeping its source from a thread of its
// own and handing each completed sweep over to the host (see reader.h).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "calibration.h"
#include "reader.h"
#include "settings.h"
#include "sources.h"

namespace simreader {
namespace {

using Clock = std::chrono::steady_clock;

// How long reader_getscan waits for a sweep before it answers "no sweep yet",
// so that a host polling in a loop does not keep a processor busy.
constexpr auto kPollWait = std::chrono::milliseconds(20);

// The unit number of the one reader on the simulated bus.
constexpr int32_t kUnit = 1;

// When the simulated reader left the factory: 2024-01-01 00:00 UTC.
constexpr int32_t kFactoryCalibrated = 1704067200;

int32_t identifier(const Settings &s) { return (s.kind << 8) | kUnit; }

struct LoadedSettings {
    std::optional<Settings> settings;
    std::string error;
    std::vector<std::string> notes;  // warnings and remarks for the operator
};

LoadedSettings load_settings(const char *path) {
    LoadedSettings out;
    if (path == nullptr) {
        out.error = "no settings file given";
        return out;
    }
    std::string why;
    std::optional<inifile::IniFile> ini;
    struct stat st {};
    if (stat(path, &st) != 0 && errno == ENOENT) {
        out.notes.push_back("no settings file \"" + std::string(path) + "\": the built-in settings are used");
        ini = inifile::IniFile::parse("");
    } else {
        ini = inifile::IniFile::load(path, &why);
        if (!ini) {
            out.error = "cannot read the settings file \"" + std::string(path) + "\": " + why;
            return out;
        }
    }
    std::vector<std::string> warnings;
    out.settings = parse_settings(*ini, &why, &warnings);
    if (!out.settings) out.error = std::string(path) + ": " + why;
    for (const std::string &w : warnings) out.notes.push_back(std::string(path) + ": " + w);
    return out;
}

class Driver {
  public:
    ~Driver() { stop(); }

    int32_t enumerate(READER_ENUM_T callback, const char *ini) {
        // A settings file that cannot be used still shows the reader, so that
        // activating it can say what is wrong with the file.
        const LoadedSettings loaded = load_settings(ini);
        const Settings s = loaded.settings.value_or(Settings{});
        if (s.no_reader) return 0;
        if (callback != nullptr) callback(identifier(s), s.serial, s.present ? 1 : 0);
        return 1;
    }

    int32_t activate(READER_MESSAGE_T message, const char *calibfile, const char *ini, int32_t id, int32_t mode) {
        std::lock_guard api(api_);
        if (running()) {
            say(message, "the reader is sampling; stop it before activating it again");
            return READER_ESTATE;
        }
        active_.reset();
        const LoadedSettings loaded = load_settings(ini);
        for (const std::string &note : loaded.notes) say(message, note);
        if (!loaded.settings) {
            say(message, loaded.error);
            return READER_EFAIL;
        }
        const Settings &s = *loaded.settings;
        char text[128];
        if (s.no_reader || id != identifier(s)) {
            std::snprintf(text, sizeof text, "no reader with the identifier 0x%x", static_cast<unsigned>(id));
            say(message, text);
            return READER_EFAIL;
        }
        if (!s.present) {
            std::snprintf(text, sizeof text, "reader 0x%x is not present", static_cast<unsigned>(id));
            say(message, text);
            return READER_EFAIL;
        }
        if (mode != 1) {
            std::snprintf(text, sizeof text, "mode %d is not supported (1: sweeps of reflectance samples)",
                          static_cast<int>(mode));
            say(message, text);
            return READER_EFAIL;
        }
        if (s.refuse_activation) {
            say(message, "activation refused ([Failures] refuse_activation)");
            return READER_EFAIL;
        }
        auto active = std::make_unique<Active>();
        active->settings = s;
        active->message = message;
        if (s.uncalibrated) {
            active->calibration = Calibration::none();
        } else {
            std::string error;
            std::string note;
            std::optional<Calibration> c = read_calibration(calibfile != nullptr ? calibfile : "", &error, &note);
            if (!note.empty()) say(message, note);
            if (!c) {
                say(message, error);
                return READER_EFAIL;
            }
            active->calibration = *c;
        }
        std::string error;
        active->source = make_source(s, &error);
        if (!active->source) {
            say(message, error);
            return READER_EFAIL;
        }
        active->info = describe(s, active->calibration, active->source->sample_nanometres());
        active_ = std::move(active);
        return READER_OK;
    }

    int32_t info(TNEWREADERINFO *out) {
        std::lock_guard api(api_);
        if (out == nullptr) return READER_EFAIL;
        if (!active_) return READER_ESTATE;
        *out = active_->info;
        return READER_OK;
    }

    int32_t start(READER_SAMPLE_T callback) {
        std::lock_guard api(api_);
        if (callback == nullptr) return READER_EFAIL;
        if (!active_ || running()) return READER_ESTATE;
        if (worker_.joinable()) worker_.join();  // a run that has ended
        {
            std::lock_guard lock(mutex_);
            turn_ = Turn::Host;
            ready_ = false;
            finished_ = false;
            failure_told_ = false;
            delivered_ = 0;
            stop_ = false;
        }
        callback_ = callback;
        plan_ = std::make_unique<SweepPlan>(active_->settings);
        worker_ = std::thread([this] { run(); });
        return READER_OK;
    }

    int32_t getscan() {
        std::unique_lock lock(mutex_);
        if (!active_ || !started_once()) return READER_ESTATE;
        const Settings &s = active_->settings;
        if (turn_ == Turn::Host && !ready_ && s.fail_after && delivered_ >= *s.fail_after) {
            if (!failure_told_) {
                failure_told_ = true;
                lock.unlock();
                say(active_->message,
                    "the reader failed after " + std::to_string(delivered_) + " sweeps ([Failures] fail_after)");
                lock.lock();
            }
            return s.fail_code;
        }
        if (turn_ == Turn::Host && !ready_ && !finished_) {
            // The host is done with the last sweep: the next one may come.
            turn_ = Turn::Driver;
            changed_.notify_all();
        }
        changed_.wait_for(lock, kPollWait, [this] { return ready_ || finished_; });
        if (ready_) {
            ready_ = false;
            ++delivered_;
            return READER_OK;
        }
        return finished_ ? READER_ESTOPPED : READER_ENOSCAN;
    }

    int32_t stop() {
        bool from_worker = false;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            from_worker = std::this_thread::get_id() == worker_id_;
            changed_.notify_all();
        }
        // Called from the sample callback, the worker ends by itself once the
        // call returns, and is joined later.
        if (!from_worker && worker_.joinable()) worker_.join();
        return READER_OK;
    }

  private:
    enum class Turn {
        Host,   // the host may read what the last sweep produced; nothing is fed
        Driver  // the driver may feed the next sweep
    };

    struct Active {
        Settings settings;
        Calibration calibration;
        std::unique_ptr<Source> source;
        TNEWREADERINFO info{};
        READER_MESSAGE_T message = nullptr;
    };

    static void say(READER_MESSAGE_T message, const std::string &text) {
        if (message != nullptr) message(("reader: " + text).c_str());
    }

    static TNEWREADERINFO describe(const Settings &s, const Calibration &c, int32_t sample_nm) {
        TNEWREADERINFO r{};
        r.SERIALNUMBER = s.serial;
        r.FIRMWAREVERS = s.firmware;
        r.RESOLUTION = s.aperture;
        r.WAVELENGTH = s.wavelength;
        r.SIZEOFSAMPLE = sample_nm;
        r.NUMOFSAMPLES = static_cast<uint16_t>(kMaxSweepSamples);
        r.READERTYPE = RTLASER;
        r.MOTIVEPOWER = MPMOTOR;
        r.CALMIN = c.calmin;
        r.CALMAX = c.calmax;
        r.ADMIN = c.admin;
        r.ADMAX = c.admax;
        r.GIVENZ = 0;
        r.LASTCAL = c.lastcal;
        r.FACTORYCALWHEN = kFactoryCalibrated;
        std::snprintf(r.FACTORYCALUSER, sizeof r.FACTORYCALUSER, "%s", "simreader");
        return r;
    }

    bool running() {
        std::lock_guard lock(mutex_);
        return worker_.joinable() && !finished_;
    }

    bool started_once() const { return plan_ != nullptr; }

    // The worker: one sweep per turn.
    void run() {
        const Settings &s = active_->settings;
        const auto interval =
            s.rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / s.rate))
                       : Clock::duration::zero();
        Clock::time_point due = Clock::now();
        uint64_t index = 0;
        std::unique_lock lock(mutex_);
        worker_id_ = std::this_thread::get_id();
        while (true) {
            changed_.wait(lock, [this] { return stop_ || turn_ == Turn::Driver; });
            if (stop_) break;
            changed_.wait_until(lock, due, [this] { return stop_.load(); });
            if (stop_) break;
            lock.unlock();
            if (s.limit > 0 && index == static_cast<uint64_t>(s.limit)) {
                say(active_->message,
                    "the sweep source is exhausted after " + std::to_string(index) + " sweeps ([Sweeps] limit)");
                callback_(nullptr, -1);
                lock.lock();
                break;
            }
            due = Clock::now() + interval;
            const bool complete = feed(index++);
            lock.lock();
            if (!complete) break;
            turn_ = Turn::Host;
            ready_ = true;
            changed_.notify_all();
        }
        finished_ = true;
        worker_id_ = std::thread::id();
        changed_.notify_all();
    }

    // Delivers one sweep; false when a stop came in between.
    bool feed(uint64_t index) {
        const ScriptStep step = plan_->next();
        std::vector<uint16_t> profile = active_->source->sweep(index, step.symbol);
        if (step.miss) profile = missed(profile);
        std::vector<uint8_t> samples(profile.size());
        std::transform(profile.begin(), profile.end(), samples.begin(),
                       [this](uint16_t v) { return active_->calibration.sample(v); });
        const size_t block = static_cast<size_t>(active_->settings.block);
        for (size_t at = 0; at < samples.size(); at += block) {
            if (stop_) return false;
            callback_(samples.data() + at, static_cast<int32_t>(std::min(block, samples.size() - at)));
        }
        if (stop_) return false;
        uint8_t none = 0;
        callback_(&none, 0);  // the sweep ends
        return !stop_;
    }

    std::mutex api_;  // one host call at a time changes the activation
    std::unique_ptr<Active> active_;
    std::unique_ptr<SweepPlan> plan_;
    READER_SAMPLE_T callback_ = nullptr;
    std::thread worker_;

    // The hand-off between the worker and reader_getscan.
    std::mutex mutex_;
    std::condition_variable changed_;
    Turn turn_ = Turn::Host;
    bool ready_ = false;     // a sweep has been delivered and not yet reported
    bool finished_ = false;  // the worker has ended
    bool failure_told_ = false;
    int64_t delivered_ = 0;  // sweeps reported to the host
    std::atomic<bool> stop_ = false;
    std::thread::id worker_id_;  // the worker's, once it runs
};

Driver &driver() {
    static Driver d;
    return d;
}

}  // namespace
}  // namespace simreader

using simreader::driver;

extern "C" {

READER_API int32_t reader_enumerate(int32_t, READER_ENUM_T callback, const char *inifile, int32_t) {
    return driver().enumerate(callback, inifile);
}

READER_API int32_t reader_activate(READER_MESSAGE_T message, const char *calibfile, const char *inifile, int32_t id,
                                   int32_t mode) {
    return driver().activate(message, calibfile, inifile, id, mode);
}

READER_API int32_t reader_info(TNEWREADERINFO *info) { return driver().info(info); }

READER_API int32_t reader_start(READER_SAMPLE_T samples) { return driver().start(samples); }

READER_API int32_t reader_getscan(void) { return driver().getscan(); }

READER_API int32_t reader_stop(void) { return driver().stop(); }

}  // extern "C"
