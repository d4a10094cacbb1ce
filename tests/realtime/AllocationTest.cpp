#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/engine/ScaffoldEngine.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Every heap allocation of this binary passes through these hooks; while
// `counting` is set on a thread, that thread's allocations are counted.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

inline void noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc (size_t n)              { noteAllocation(); return __libc_malloc (n); }
extern "C" void* calloc (size_t n, size_t s)    { noteAllocation(); return __libc_calloc (n, s); }
extern "C" void* realloc (void* p, size_t n)    { noteAllocation(); return __libc_realloc (p, n); }
extern "C" void free (void* p)                  { __libc_free (p); }
extern "C" int posix_memalign (void** out, size_t align, size_t n)
{
    noteAllocation();
    *out = __libc_memalign (align, n);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc (size_t align, size_t n) { noteAllocation(); return __libc_memalign (align, n); }

void* operator new (size_t n)
{
    if (void* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }

namespace
{
struct CountScope
{
    CountScope()  { allocations = 0; counting = true; }
    ~CountScope() { counting = false; }
};
} // namespace

TEST (AudioThread, EngineAllocatesNothing)
{
    auto engine = std::make_unique<ScaffoldEngine>();
    engine->prepare (4 * 48000.0);
    std::vector<float> left (2048), right (2048);

    // The first note builds the shared wave tables, a one-time cost.
    engine->noteOn (60, 0.7f);
    engine->render (left.data(), right.data(), 64);

    juce::Random random (99);
    long total = 0;
    for (int round = 0; round < 300; ++round)
    {
        const int n = 1 + random.nextInt (2048);
        CountScope scope;
        engine->setDepth (random.nextFloat());
        engine->setGirth (random.nextFloat());
        engine->setHarmony (random.nextFloat());
        engine->setHarmonyQuantize (random.nextBool());
        engine->setTilt (2.0f * random.nextFloat() - 1.0f);
        engine->setInversion (random.nextInt (6));
        engine->setResonance (4.0f * random.nextFloat());
        engine->setOverload (random.nextFloat());
        engine->setEnvWarp (2.0f * random.nextFloat() - 1.0f);
        engine->setAmpEnvelope (0.01f, 0.05f, 0.7f, 0.01f);
        if (round % 40 == 3)  engine->noteOn (40 + random.nextInt (40), 0.9f);
        if (round % 40 == 8)  engine->noteOn (40 + random.nextInt (40), 0.5f);
        if (round % 40 == 20) for (int k = 30; k < 100; ++k) engine->noteOff (k);
        engine->render (left.data(), right.data(), n);
        total += allocations.load();
    }
    EXPECT_EQ (total, 0);
}
