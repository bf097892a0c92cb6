// Where the frame clock gets its time. The player and the plug-in use the
// real monotonic clock; the offline renderer and tests use a virtual clock
// that moves one frame period per frame and whose waits pass instantly, so
// the same engine code renders deterministically and any sequence of frame
// times can be scripted.
#pragma once

#include <cstdint>

namespace vortelle {

class ClockSource {
  public:
    virtual ~ClockSource() = default;

    // Ticks per second of the high-resolution counter; 0 when there is none.
    virtual std::int64_t counterFrequency() = 0;
    // False when the counter cannot be read (the clock then falls back to
    // the millisecond tick count for good).
    virtual bool readCounter(std::int64_t& ticks) = 0;
    // Coarse millisecond tick count.
    virtual std::uint64_t tickCountMs() = 0;
    // Gives up the processor for about `ms` milliseconds; 0 only yields.
    virtual void sleepMs(int ms) = 0;
    // Called once at the start of every engine frame.
    virtual void frameStarted() {}
};

// steady_clock in nanoseconds; real sleeps.
class MonotonicClock final : public ClockSource {
  public:
    std::int64_t counterFrequency() override;
    bool readCounter(std::int64_t& ticks) override;
    std::uint64_t tickCountMs() override;
    void sleepMs(int ms) override;
};

// The clock of the process's real-time paths.
MonotonicClock& monotonicClock();

// Virtual time in nanoseconds. Each frame begins exactly one period after
// the previous one began, or later when advance() moved time on by more than
// a period (rendering work that overran). Sleeps move time forward instead of
// blocking, and a zero sleep moves it by a microsecond, so waiting loops
// always make progress; the time spent waiting is not carried into the next
// frame, so frames keep to the schedule even at rates above the limiter's.
class VirtualClock final : public ClockSource {
  public:
    static constexpr std::int64_t kFrequency = 1'000'000'000;
    static constexpr std::int64_t kYieldTicks = 1'000;

    explicit VirtualClock(double framePeriodSeconds = 1.0 / 60.0);

    void setFramePeriod(double seconds);
    // Moves time forward by hand (scripted frame times, rendering work).
    void advance(double seconds);
    // Simulates a counter that has failed (reads fail) or never existed
    // (frequency 0); both leave the tick count running.
    void setCounterFails(bool fails) { counterFails_ = fails; }
    void setCounterAbsent(bool absent) { counterAbsent_ = absent; }

    std::int64_t now() const { return now_; }
    double nowSeconds() const { return static_cast<double>(now_) / kFrequency; }
    std::int64_t sleptTicks() const { return slept_; }

    std::int64_t counterFrequency() override;
    bool readCounter(std::int64_t& ticks) override;
    std::uint64_t tickCountMs() override;
    void sleepMs(int ms) override;
    void frameStarted() override;

  private:
    std::int64_t period_ = 0;
    std::int64_t now_ = 0;
    std::int64_t frameStart_ = 0;
    std::int64_t slept_ = 0;
    // Slept since the current frame began.
    std::int64_t waited_ = 0;
    bool started_ = false;
    bool counterFails_ = false;
    bool counterAbsent_ = false;
};

}  // namespace vortelle
