#pragma once

#include <atomic>
#include <cstddef>

// The last samples of the output, written by the audio thread and read by the
// editor's scope without a lock: each entry is read whole, and the write position,
// released after the entries, names the oldest one.
class ScopeRing
{
public:
    static constexpr int size = 1024;

    void write (const float* left, const float* right, size_t numSamples) noexcept
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            const int p = writePos.load (std::memory_order_relaxed);
            leftRing[p].store (left[i], std::memory_order_relaxed);
            rightRing[p].store (right[i], std::memory_order_relaxed);
            writePos.store ((p + 1) % size, std::memory_order_release);
        }
    }

    // The mean of both channels over the last count samples (at most size), oldest first.
    void readLast (float* mono, int count) const noexcept
    {
        const int pos = writePos.load();

        for (int i = 0; i < count; ++i)
        {
            const int k = ((pos - count + i) % size + size) % size;
            mono[i] = (leftRing[k].load (std::memory_order_relaxed) + rightRing[k].load (std::memory_order_relaxed)) * 0.5f;
        }
    }

    // The entry the next sample goes into, which holds the oldest sample.
    int writePosition() const noexcept { return writePos.load(); }
    float left (int entry) const noexcept { return leftRing[entry].load (std::memory_order_relaxed); }
    float right (int entry) const noexcept { return rightRing[entry].load (std::memory_order_relaxed); }

private:
    std::atomic<float> leftRing[size] {};
    std::atomic<float> rightRing[size] {};
    std::atomic<int> writePos { 0 };
};
