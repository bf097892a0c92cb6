#include "support/engine_random.h"

#include <array>
#include <mutex>

namespace vortelle {
namespace {

constexpr int kDegree = 31;
constexpr int kSeparation = 3;
constexpr int kWarmUpSteps = 10 * kDegree;

class AdditiveFeedback {
  public:
    AdditiveFeedback() { seed(1); }

    void seed(std::uint32_t seed) {
        if (seed == 0) {
            seed = 1;
        }
        // Park-Miller "minimal standard" steps, 16807 x mod (2^31 - 1), done
        // by Schrage's method so that nothing overflows. The seed enters as a
        // signed 32-bit word, so seeds from 2^31 up start from a negative one.
        std::int32_t word = static_cast<std::int32_t>(seed);
        state_[0] = seed;
        for (int i = 1; i < kDegree; ++i) {
            const std::int64_t high = word / 127773;
            const std::int64_t low = word % 127773;
            std::int64_t next = 16807 * low - 2836 * high;
            if (next < 0) {
                next += 2147483647;
            }
            word = static_cast<std::int32_t>(next);
            state_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(word);
        }
        front_ = kSeparation;
        rear_ = 0;
        for (int i = 0; i < kWarmUpSteps; ++i) {
            next();
        }
    }

    int next() {
        const std::uint32_t value = state_[front_] += state_[rear_];
        front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
        rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
        return static_cast<int>(value >> 1);
    }

  private:
    // Wrapping unsigned sums: the generator works modulo 2^32.
    std::array<std::uint32_t, kDegree> state_{};
    std::size_t front_ = kSeparation;
    std::size_t rear_ = 0;
};

std::mutex& generatorLock() {
    static std::mutex lock;
    return lock;
}

AdditiveFeedback& generator() {
    static AdditiveFeedback instance;
    return instance;
}

}  // namespace

void seedEngineRandom(std::uint32_t seed) {
    const std::lock_guard<std::mutex> hold(generatorLock());
    generator().seed(seed);
}

int engineRandom() {
    const std::lock_guard<std::mutex> hold(generatorLock());
    return generator().next();
}

}  // namespace vortelle
