// The real and the virtual clock source.
#include "engine/clock_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/os/threads.h"

namespace vortelle {

namespace {

// Rounds to whole nanosecond ticks, so 1/60 s gives 16,666,667. Zero, negative, NaN and infinite
// input gives 0, which keeps advance() from moving time back.
std::int64_t toTicks(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) return 0;
    return static_cast<std::int64_t>(std::llround(seconds * VirtualClock::kFrequency));
}

}  // namespace

std::int64_t MonotonicClock::counterFrequency() { return 1'000'000'000; }

bool MonotonicClock::readCounter(std::int64_t& ticks) {
    ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
    return true;
}

std::uint64_t MonotonicClock::tickCountMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void MonotonicClock::sleepMs(int ms) {
    if (ms <= 0) {
        std::this_thread::yield();
    } else {
        os::sleepMilliseconds(ms);
    }
}

MonotonicClock& monotonicClock() {
    static MonotonicClock clock;
    return clock;
}

VirtualClock::VirtualClock(double framePeriodSeconds) : period_(toTicks(framePeriodSeconds)) {}

void VirtualClock::setFramePeriod(double seconds) { period_ = toTicks(seconds); }

void VirtualClock::advance(double seconds) { now_ += toTicks(seconds); }

std::int64_t VirtualClock::counterFrequency() { return counterAbsent_ ? 0 : kFrequency; }

// Absence fails the read too: FrameClock asks for the frequency only in reset(), so a counter made
// absent later is noticed here. On failure `ticks` is left untouched.
bool VirtualClock::readCounter(std::int64_t& ticks) {
    if (counterFails_ || counterAbsent_) return false;
    ticks = now_;
    return true;
}

std::uint64_t VirtualClock::tickCountMs() { return static_cast<std::uint64_t>(now_ / 1'000'000); }

void VirtualClock::sleepMs(int ms) {
    const std::int64_t ticks = ms > 0 ? std::int64_t{ms} * 1'000'000 : kYieldTicks;
    now_ += ticks;
    slept_ += ticks;
    // Cleared at the next frame start, while slept_ keeps the running total.
    waited_ += ticks;
}

void VirtualClock::frameStarted() {
    // Waits are taken back out before the comparison with the schedule. With a 16.67 ms period, 20
    // ms of advance() and 5 ms of sleep start the next frame 20 ms after the last; 17 ms of sleep
    // alone start it at 16.67 ms, so now_ can step backwards here.
    if (started_) now_ = std::max(now_ - waited_, frameStart_ + period_);
    frameStart_ = now_;
    waited_ = 0;
    started_ = true;
}

}  // namespace vortelle
