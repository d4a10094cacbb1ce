#include <benchmark/benchmark.h>

#include "tests/editor/EditorWindow.h"

// Frames of the open editor: the whole window painted into a 750 x 703 image with
// JUCE's software renderer.
namespace
{
void BM_EditorIdleFrame (benchmark::State& state)
{
    EditorWindow editor;

    for (auto _ : state)
    {
        editor.paintFrame();
        benchmark::DoNotOptimize (editor.frame.getPixelAt (375, 214));
    }
}

// A frame while a note plays: the scope rings rewritten as the audio thread would
// between two frames, then one frame painted. swell 0 holds the note's loudness
// (the glow settles), swell 1 moves it so the glow changes nearly every frame.
void BM_EditorPlayingFrame (benchmark::State& state)
{
    EditorWindow editor;
    const bool swell = state.range (0) != 0;

    for (auto _ : state)
    {
        editor.playFrameOfSound (swell);
        editor.paintFrame();
        benchmark::DoNotOptimize (editor.frame.getPixelAt (375, 214));
    }
}
} // namespace

BENCHMARK (BM_EditorIdleFrame)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPlayingFrame)->ArgName ("swell")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (1.0);
