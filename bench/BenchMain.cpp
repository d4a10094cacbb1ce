/*
 * Runs the Google Benchmark suite inside a JUCE GUI initialiser. HOME points at a fresh temporary
 * directory that is deleted afterwards. Unrecognised arguments end the run with 1, and no
 * benchmark runs.
 */
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Keep the benchmark away from the user's real presets and settings.
    char pattern[] = "/tmp/talvex-bench-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    int result = 0;
    {
        // JUCE lives in its own scope so that it shuts down before the temporary home is deleted.
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    juce::File (pattern).deleteRecursively();
    return result;
}
