#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console table, then how long our side takes relative to the independent tool's for each
// named pair (benchmark names, matched with or without their "/..." suffix).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string label;
        std::string ours;
        std::string theirs;
    };
    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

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
    double find(const std::string& prefix) const {
        for (const auto& [name, time] : times_)
            if (name.rfind(prefix + "/", 0) == 0 || name == prefix)
                return time;
        return 0;
    }
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_;
};
