#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console table, then how long our side takes relative to its yardstick for each named pair
// (benchmark names, matched with or without their "/..." suffix): the ratio of the medians, and
// the range of the ratios set by set (repetition n of one side against repetition n of the other,
// which ran next to it in the interleaved order). Single runs on a shared machine move too much.
// A pair with a goal says whether it is met: only when every set holds it, not the median alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string label;
        std::string ours;
        std::string theirs;
        double goal = 0;  // the largest ratio the goal allows; 0: no goal
    };
    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    // The command line with the repetitions of the benchmarks run in random order, so that both
    // sides of a pair meet the same load; a flag given on the command line still wins.
    static std::vector<char*> interleaved(int argc, char** argv) {
        static char flag[] = "--benchmark_enable_random_interleaving=true";
        std::vector<char*> args(argv, argv + argc);
        args.insert(args.begin() + (argc > 0 ? 1 : 0), flag);
        args.push_back(nullptr);
        return args;
    }

    // Five runs a set and three sets, for benchmarks of whole files that take seconds.
    static void fiveRunsThreeSets(benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    medians_[r.run_name.str()] = r.GetAdjustedRealTime();
            } else {
                sets_[r.run_name.str()].push_back(r.GetAdjustedRealTime());
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Pair& p : pairs_) {
            const auto* a = find(p.ours);
            const auto* b = find(p.theirs);
            if (!a || !b)
                continue;
            std::vector<double> ratios;
            for (std::size_t i = 0; i < std::min(a->sets.size(), b->sets.size()); ++i)
                if (b->sets[i] > 0)
                    ratios.push_back(a->sets[i] / b->sets[i]);
            const std::string load = loadAverage();
            if (ratios.size() > 1) {
                const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
                std::printf("%s = %.2f (sets %.2f-%.2f, %zu sets; load %s)%s\n", p.label.c_str(), a->median / b->median,
                            *lo, *hi, ratios.size(), load.c_str(), verdict(p.goal, *hi).c_str());
            } else if (b->median > 0) {
                const double ratio = a->median / b->median;
                std::printf("%s = %.2f (one set; load %s)%s\n", p.label.c_str(), ratio, load.c_str(),
                            verdict(p.goal, ratio).c_str());
            }
        }
    }

    // ", goal <= G: met" when the largest ratio holds the goal, "not met" otherwise; empty without one.
    static std::string verdict(double goal, double largest) {
        if (goal <= 0)
            return {};
        char text[64];
        std::snprintf(text, sizeof text, ", goal <= %.2f: %s", goal, largest <= goal ? "met" : "not met");
        return text;
    }

    // The machine's load as the kernel counts it (1, 5 and 15 minutes), beside each figure: on a
    // shared machine a ratio means little without it.
    static std::string loadAverage() {
        std::FILE* f = std::fopen("/proc/loadavg", "r");
        char line[128] = "?";
        if (f) {
            if (!std::fgets(line, sizeof line, f))
                line[0] = '\0';
            std::fclose(f);
        }
        std::string text(line);
        // The first three figures only.
        std::size_t end = 0;
        for (int i = 0; i < 3 && end != std::string::npos; ++i)
            end = text.find(' ', end + (i > 0 ? 1 : 0));
        return text.substr(0, end);
    }

private:
    struct Found {
        double median = 0;
        std::vector<double> sets;
    };
    // The benchmark's median of its sets (the single run when there is one).
    const Found* find(const std::string& prefix) {
        for (const auto& [name, times] : sets_) {
            if (name.rfind(prefix + "/", 0) != 0 && name != prefix)
                continue;
            Found& found = found_[prefix];
            found.sets = times;
            const auto median = medians_.find(name);
            found.median = median != medians_.end() ? median->second : times.front();
            return &found;
        }
        return nullptr;
    }
    std::vector<Pair> pairs_;
    std::map<std::string, std::vector<double>> sets_;
    std::map<std::string, double> medians_;
    std::map<std::string, Found> found_;
};
