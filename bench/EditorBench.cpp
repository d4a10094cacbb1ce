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

// A frame as a user pays for it in a real window: the editor's timers tick, then
// the window repaints the area they marked, and only that, as its peer does (the
// software renderer clipped to that area, the frame cache's copy included). sound
// 0: nothing moves; 1: a held note; 2: a swelling note; 3: the instrument's own
// output while it holds a note. Scale as above. Reports
// the pixels repainted per frame.
void BM_EditorWindowFrame (benchmark::State& state)
{
    EditorWindow editor;
    const int sound = (int) state.range (0);
    const float scale = (float) state.range (1) / 100.0f;

    auto play = [&]
    {
        if (sound == 3)
            editor.playFrameOfHeldNote();
        else if (sound != 0)
            editor.playFrameOfSound (sound == 2);
    };

    // The first frames paint everything and let the glow settle.
    for (int i = 0; i < 120; ++i)
    {
        play();
        editor.showFrame (scale);
    }

    double pixels = 0.0;
    for (auto _ : state)
    {
        // The instrument's rendering is the audio thread's, not the window's.
        if (sound == 3)
            state.PauseTiming();
        play();
        if (sound == 3)
            state.ResumeTiming();

        pixels += editor.showFrame (scale);
    }

    state.counters["pixels"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK (BM_EditorIdleFrame)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPlayingFrame)->ArgNames ({ "swell", "scale" })->Args ({ 0, 100 })->Args ({ 1, 100 })->Args ({ 0, 150 })->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorWindowFrame)->ArgNames ({ "sound", "scale" })->Args ({ 0, 100 })->Args ({ 1, 100 })->Args ({ 2, 100 })->Args ({ 3, 100 })->Args ({ 0, 150 })->Args ({ 1, 150 })->Args ({ 2, 150 })->Args ({ 3, 150 })->Unit (benchmark::kMillisecond)->MinTime (1.0);
