#include <benchmark/benchmark.h>

#include "tests/editor/EditorWindow.h"

// One idle frame of the open editor: the whole window painted into a 750 x 703
// image (or one of its scaled size) with JUCE's software renderer.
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
} // namespace

BENCHMARK (BM_EditorIdleFrame)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->MinTime (1.0);
