// Console output as usual, plus the real time per iteration of every run kept
// in nanoseconds (whatever unit a benchmark reports in), so a benchmark can
// print its ratios against the reference it runs beside.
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

  private:
    std::map<std::string, double> nanoseconds_;
};

}  // namespace vortelle::bench
