// A small deterministic generator for tests that drive code through random sequences: a 64-bit
// linear congruential generator whose high bits are taken, the same numbers on every machine.
// The salt lets a test keep its own sequence for a given seed.
#ifndef TESTRANDOM_H
#define TESTRANDOM_H

#include <cstdint>

namespace testutil {

class Random {
  public:
    explicit Random(uint64_t seed, uint64_t salt = 1)
        : state_(seed * 0x9E3779B97F4A7C15ull + salt) {}
    // A number from 0 to n - 1.
    int below(int n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
    }
    bool chance(int percent) { return below(100) < percent; }

  private:
    uint64_t state_;
};

} // namespace testutil

#endif
