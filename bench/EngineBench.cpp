#include <benchmark/benchmark.h>

#include "HeavyPatch.h"
#include "core/engine/ScaffoldEngine.h"
#include "core/engine/TanhLadder.h"
#include "tests/EnginePatch.h"

#include <cmath>
#include <memory>
#include <vector>

// The engine alone, driven as the processor drives it: per host block all
// setters, then one render of four times the block at four times 48 kHz.
// "realtime" counts host audio seconds per CPU second.
namespace
{
constexpr double hostRate = 48000.0;

enum class Kind { held, heavy, idle };

void renderEngine (benchmark::State& state, Kind kind, int hostBlock)
{
    juce::ScopedNoDenormals noDenormals; // as processBlock runs it
    auto patch = defaultParameterValues();
    if (kind == Kind::heavy)
        for (const auto& setting : heavyPatch)
            patch[(size_t) setting.param] = setting.value;

    auto engine = std::make_unique<ScaffoldEngine>();
    engine->prepare (4.0 * hostRate);
    const int n = 4 * hostBlock;
    std::vector<float> left ((size_t) n), right ((size_t) n);

    pushParameters (*engine, patch);
    if (kind != Kind::idle)
        engine->noteOn (48, 0.8f);
    engine->render (left.data(), right.data(), n);

    // The heavy patch keeps a 2 s glide running: every second the top key
    // jumps an octave up or down, legato.
    const int blocksPerSecond = juce::jmax (1, (int) (hostRate / hostBlock));
    int block = 0;
    bool high = false;

    for (auto _ : state)
    {
        pushParameters (*engine, patch);
        if (kind == Kind::heavy && ++block % blocksPerSecond == 0)
        {
            engine->noteOn (high ? 48 : 72, 0.8f);
            engine->noteOff (high ? 72 : 48);
            high = ! high;
        }
        engine->render (left.data(), right.data(), n);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * hostBlock / hostRate,
                                                     benchmark::Counter::kIsRate);
    state.counters["per_host_sample"] = benchmark::Counter ((double) state.iterations() * hostBlock,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineDefaultHeldNote (benchmark::State& state) { renderEngine (state, Kind::held, (int) state.range (0)); }
void BM_EngineHeavyPatch (benchmark::State& state)      { renderEngine (state, Kind::heavy, 512); }
void BM_EngineIdle (benchmark::State& state)            { renderEngine (state, Kind::idle, 512); }

// The two output ladders alone, per oversampled sample: a chain of dependent
// steps, so this is the floor the rest of the engine's work adds to.
void BM_LadderPair (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    TanhLadder left, right;
    const float resonance = (float) state.range (0);
    std::vector<float> input (2048);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin (6.2831853f * 375.0f * (float) i / 192000.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < 2048; ++i)
        {
            float l = input[(size_t) i], r = 0.9f * l;
            TanhLadder::processPair (left, right, l, r, 20000.0f, 19500.0f, resonance, 4.0 * hostRate);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * 2048,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_EngineDefaultHeldNote)->Arg (512)->Arg (32)->Arg (4096)->MinTime (0.5);
BENCHMARK (BM_EngineHeavyPatch)->MinTime (0.5);
BENCHMARK (BM_EngineIdle)->MinTime (0.5);
BENCHMARK (BM_LadderPair)->Arg (1)->Arg (4)->MinTime (0.5);
