#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console table, then how long our side takes relative to the independent tool's for each
// named pair (benchmark names, matched with or without their "/..." suffix). With repetitions,
// the ratio is of the medians: single runs on a shared machine move too much.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string label;
        std::string ours;
        std::string theirs;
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

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Pair& p : pairs_) {
            const double a = find(p.ours), b = find(p.theirs);
            if (a > 0 && b > 0)
                std::printf("%s = %.2f\n", p.label.c_str(), a / b);
        }
    }

private:
    static bool endsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // The median of the repetitions when there is one, else the single run.
    double find(const std::string& prefix) const {
        double single = 0;
        for (const auto& [name, time] : times_) {
            if (name.rfind(prefix + "/", 0) != 0 && name.rfind(prefix + "_", 0) != 0 && name != prefix)
                continue;
            if (endsWith(name, "_median"))
                return time;
            const bool aggregate = endsWith(name, "_mean") || endsWith(name, "_stddev") || endsWith(name, "_cv");
            if (!aggregate && single == 0)
                single = time;
        }
        return single;
    }
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_;
};
