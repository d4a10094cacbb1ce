#pragma once

// One partial's source: four shared single-cycle tables morphed by shape.
class WavetableOscillator
{
public:
    static constexpr int tableSize = 4096;

    void prepare (double newSampleRate) noexcept;
    void setFrequency (double hz) noexcept;
    float getSample (float shape, double phaseOffset) const noexcept;
    void advance() noexcept;
    void resetPhase() noexcept;

    // Tests set the phase directly so renders are reproducible.
    void setPhase (double newPhase) noexcept { phase = newPhase; }
    double getPhase() const noexcept { return phase; }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }

    struct Tables
    {
        float sineTable[tableSize + 1];
        float triangleTable[tableSize + 1];
        float sawTable[tableSize + 1];
        float steppedSawTable[tableSize + 1];
    };

    // Built once per process, on first use, thread-safely.
    static const Tables& getTables() noexcept;

private:
    double phase = 0.0;
    double phaseIncrement = 0.0;
    double sampleRate = 44100.0;
};
