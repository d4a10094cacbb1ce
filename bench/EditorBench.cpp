#include <benchmark/benchmark.h>

#include "tests/editor/EditorWindow.h"

// Frames of the open editor: the whole window painted into a 750 x 703 image (or
// one of its scaled size) with JUCE's software renderer.
namespace
{
// The argument is the window's scale in percent (150: a high-density display).
void BM_EditorIdleFrame (benchmark::State& state)
{
    EditorWindow editor;
    const float scale = (float) state.range (0) / 100.0f;

    for (auto _ : state)
    {
        editor.paintFrame (scale);
        benchmark::DoNotOptimize (editor.frame.getPixelAt (375, 214));
    }
}

// A frame while a note plays: the scope rings rewritten as the audio thread would
// between two frames, then one frame painted. swell 0 holds the note's loudness
// (the glow settles), swell 1 moves it so the glow changes nearly every frame;
// scale as for the idle frame.
void BM_EditorPlayingFrame (benchmark::State& state)
{
    EditorWindow editor;
    const bool swell = state.range (0) != 0;
    const float scale = (float) state.range (1) / 100.0f;

    for (auto _ : state)
    {
        editor.playFrameOfSound (swell);
        editor.paintFrame (scale);
        benchmark::DoNotOptimize (editor.frame.getPixelAt (375, 214));
    }
}
} // namespace

BENCHMARK (BM_EditorIdleFrame)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPlayingFrame)->ArgNames ({ "swell", "scale" })->Args ({ 0, 100 })->Args ({ 1, 100 })->Args ({ 0, 150 })->Unit (benchmark::kMillisecond)->MinTime (1.0);
