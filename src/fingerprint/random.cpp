// The process-wide random source; one lock serialises the draws.
#include "fingerprint/random.h"

#include <mutex>
#include <random>

namespace korvex {

namespace {

struct shared_generator {
    std::mutex lock;
    std::minstd_rand0 engine;  // multiplier 16807, modulus 2147483647
    std::uniform_int_distribution<std::int32_t> distribution{0, 2147483647};

    shared_generator() {
        std::random_device device;
        // The seed is kept below the modulus and zero becomes 1, because a zero state would hold
        // this multiplicative generator at zero.
        const auto seed = static_cast<std::uint32_t>(device() % 2147483647u);
        engine.seed(seed == 0 ? 1 : seed);
    }
};

shared_generator& generator() {
    // A function-local static is built once, on first use, and the language makes that
    // construction thread-safe, so seeding runs once per process.
    static shared_generator instance;
    return instance;
}

}  // namespace

std::int32_t random_int31() {
    shared_generator& shared = generator();
    // Both the engine and the distribution keep state between draws, so each draw holds the lock.
    const std::lock_guard<std::mutex> guard(shared.lock);
    return shared.distribution(shared.engine);
}

std::int32_t draw_rotation_value() {
    return random_int31() % 255;
}

}  // namespace korvex
