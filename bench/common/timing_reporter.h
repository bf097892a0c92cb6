// Console output as usual, plus the real time per iteration of every run kept
// in nanoseconds (whatever unit a benchmark reports in) and its counters, so a
// benchmark can print its ratios against the reference it runs beside.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vortelle::bench {

class TimingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                nanoseconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
                for (const auto& [counter, value] : run.counters) {
                    counters_[run.benchmark_name()][counter] = value.value;
                }
            }
        }
    }

    bool has(const std::string& name) const { return nanoseconds_.count(name) != 0; }
    // 0 when the benchmark did not run (filtered out or failed).
    double nanoseconds(const std::string& name) const {
        const auto found = nanoseconds_.find(name);
        return found == nanoseconds_.end() ? 0.0 : found->second;
    }
    const std::map<std::string, double>& all() const { return nanoseconds_; }
    // A counter's value as reported (averages already divided); 0 when absent.
    double counter(const std::string& name, const std::string& counter) const {
        const auto run = counters_.find(name);
        if (run == counters_.end()) return 0.0;
        const auto found = run->second.find(counter);
        return found == run->second.end() ? 0.0 : found->second;
    }

  private:
    std::map<std::string, double> nanoseconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace vortelle::bench
