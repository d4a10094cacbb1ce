#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

#if defined(_WIN32)
// Windows programs find the user's folders through the shell, not HOME; the
// Windows tests run under Wine in a prefix of their own (scripts/build-windows.sh).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
#else
#include <unistd.h>

// Every test run gets its own HOME, so no test reads or writes a real user's
// presets or settings.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/talvex-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
#endif
