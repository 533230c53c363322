#pragma once

// What blocks the user-interface thread: a watcher thread samples that thread's stack while it
// has gone longer than a threshold without a turn of its event loop, and each long block is
// printed with its most frequent frames (Linux; names need the program linked with its symbols
// exported, ENABLE_EXPORTS).

#include <QString>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// CPU time of the calling thread, in ms.
inline long threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

class BlockWatch {
public:
    // Blocks longer than thresholdMs are sampled every periodMs.
    explicit BlockWatch(long thresholdMs = 40, long periodMs = 5) : threshold_(thresholdMs), period_(periodMs) {
        instance_ = this;
        lastTick_ = now();
        lastCpu_ = threadCpuMs();
        void* warm[1];
        backtrace(warm, 1);  // loads the unwinder outside the signal handler
        struct sigaction action {};
        action.sa_handler = &BlockWatch::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, &previous_);
        watched_ = pthread_self();
        tid_ = gettid();
        watcher_ = std::thread([this] { watch(); });
    }

    ~BlockWatch() {
        stop();
        sigaction(SIGUSR2, &previous_, nullptr);
        instance_ = nullptr;
    }

    BlockWatch(const BlockWatch&) = delete;
    BlockWatch& operator=(const BlockWatch&) = delete;

    // Called on the watched thread at each turn of its loop.
    void tick() {
        const long at = now();
        const long cpu = threadCpuMs();
        if (at - lastTick_ >= threshold_)
            lengths_[lastTick_] = {at - lastTick_, cpu - lastCpu_};
        lastTick_ = at;
        lastCpu_ = cpu;
    }

    void stop() {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }

    // Stops sampling, then prints each block of at least reportMs, longest first, with the frames
    // seen in at least a fifth of its samples, innermost first.
    void print(long reportMs = 50) {
        stop();
        std::map<long, std::vector<const Sample*>> blocks;
        for (const Sample& sample : samples_)
            blocks[sample.blockStart].push_back(&sample);
        std::vector<std::pair<long, long>> order;  // length, start
        for (const auto& [start, list] : blocks)
            order.emplace_back(lengths_.count(start) ? lengths_.at(start).first : list.back()->at - start, start);
        std::sort(order.rbegin(), order.rend());
        for (const auto& [length, start] : order) {
            if (length < reportMs)
                continue;
            const auto& list = blocks.at(start);
            const long cpu = lengths_.count(start) ? lengths_.at(start).second : -1;
            std::fprintf(stderr, "== block of %ld ms (%ld ms on the CPU), %zu samples\n", length, cpu, list.size());
            std::map<std::string, int> counts;
            std::vector<std::string> firstSeen;
            for (const Sample* sample : list) {
                std::vector<std::string> names;
                if (sample->count == 0) {
                    names.push_back(std::string("[not running: ") + sample->state + "]");
                }
                char** symbols = backtrace_symbols(sample->frames, sample->count);
                // Frames 0-1 are the handler and the signal trampoline; the event loop's own frames
                // below the dispatch of the blocking event are left out.
                for (int i = 2; i < sample->count; ++i) {
                    names.push_back(readable(symbols[i]));
                    if (names.back().starts_with("QCoreApplication::notifyInternal2"))
                        break;
                }
                std::free(symbols);
                std::set<std::string> seen;  // a recursive frame counts once
                for (const std::string& name : names) {
                    if (!seen.insert(name).second)
                        continue;
                    if (counts[name]++ == 0)
                        firstSeen.push_back(name);
                }
            }
            for (const std::string& name : firstSeen) {
                if (counts[name] * 5 >= int(list.size()))
                    std::fprintf(stderr, "  %3d%%  %s\n", counts[name] * 100 / int(list.size()), name.c_str());
            }
        }
    }

private:
    struct Sample {
        long blockStart = 0;
        long at = 0;
        void* frames[48];
        int count = 0;
        char state[64] = {};  // the kernel's state and wait channel when no stack could be taken
    };

    // "R", "S" or "D" and the wait channel of the watched thread, from /proc.
    void readState(char* out, std::size_t size) const {
        const std::string task = "/proc/self/task/" + std::to_string(tid_);
        std::string stat;
        std::string wchan;
        std::getline(std::ifstream(task + "/stat"), stat);
        std::getline(std::ifstream(task + "/wchan"), wchan);
        const auto close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        std::snprintf(out, size, "%c %s", state, wchan.c_str());
    }

    static long now() {
        using namespace std::chrono;
        return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    // On the watched thread: the stack, and the block it belongs to.
    static void onSignal(int) {
        BlockWatch* self = instance_;
        self->current_.count = backtrace(self->current_.frames, 48);
        self->current_.blockStart = self->lastTick_;
        self->taken_ = true;
    }

    // "module(symbol+0x12) [0x...]" as "symbol" demangled, else the whole text.
    static std::string readable(const char* text) {
        std::string line(text);
        const auto open = line.find('(');
        const auto plus = line.find('+', open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
            return line;
        const std::string mangled = line.substr(open + 1, plus - open - 1);
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        std::string name = status == 0 && demangled ? demangled : mangled;
        std::free(demangled);
        return name.size() > 160 ? name.substr(0, 160) + "..." : name;
    }

    void watch() {
        long lastSample = 0;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const long start = lastTick_;
            const long at = now();
            if (at - start < threshold_ || at - lastSample < period_)
                continue;
            lastSample = at;
            taken_ = false;
            pthread_kill(watched_, SIGUSR2);
            for (int i = 0; i < 200 && !taken_; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (!taken_) {
                // Not running: waiting for a core, or in the kernel.
                current_.count = 0;
                current_.blockStart = start;
                readState(current_.state, sizeof current_.state);
            }
            current_.at = now();
            samples_.push_back(current_);
        }
    }

    static inline BlockWatch* instance_ = nullptr;
    long threshold_;
    long period_;
    pthread_t watched_{};
    pid_t tid_ = 0;
    long lastCpu_ = 0;
    struct sigaction previous_ {};
    std::atomic<long> lastTick_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> taken_{false};
    Sample current_;
    std::vector<Sample> samples_;
    // Start -> wall and CPU length of each long block, kept by the watched thread.
    std::map<long, std::pair<long, long>> lengths_;
    std::thread watcher_;
};
