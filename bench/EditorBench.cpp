#include <benchmark/benchmark.h>

#include "tests/editor/EditorWindow.h"

// One idle frame of the open editor: the whole window painted into a 750 x 703
// image with JUCE's software renderer.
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
} // namespace

BENCHMARK (BM_EditorIdleFrame)->Unit (benchmark::kMillisecond)->MinTime (1.0);
