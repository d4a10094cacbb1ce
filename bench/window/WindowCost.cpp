// What an open editor costs its host, in a real window: the CPU time of this
// process (utime + stime from /proc) while the editor is open, minus the same
// while it is closed, with the same audio running; and the same for an empty
// window, JUCE's own floor. Run under an X server with a window manager
// (scripts/window-cost.sh starts both).
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
// CPU seconds this process has used so far.
double processCpuSeconds()
{
    std::ifstream stat ("/proc/self/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string field;
    long utime = 0, stime = 0;

    // Fields 14 and 15 of the line; the split starts at field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14) utime = std::atol (field.c_str());
        if (i == 15) stime = std::atol (field.c_str());
    }

    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

// Runs the message loop for the given time, sleeping while no message is due, as
// a host's loop does; a slow timer of its own wakes it to see the time.
void runMessagesFor (double seconds)
{
    struct Wake : juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimerHz (20);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Milliseconds of CPU per second of wall time over the given span.
double cpuMillisPerSecond (double seconds)
{
    const double before = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    runMessagesFor (seconds);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return (processCpuSeconds() - before) * 1000.0 / wall;
}

// The host's audio thread: 256-sample blocks at 48 kHz, in real time.
struct AudioThread
{
    explicit AudioThread (TalvexAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        bool wasHeld = false;

        while (! stop)
        {
            midi.clear();
            const bool held = holdNote.load();
            if (held != wasHeld)
                midi.addEvent (held ? juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, 45), 0);
            wasHeld = held;

            processor.processBlock (buffer, midi);
            next += std::chrono::microseconds (5333);
            std::this_thread::sleep_until (next);
        }
    }

    TalvexAudioProcessor& processor;
    std::atomic<bool> stop { false }, holdNote { false };
    std::thread thread;
};

struct Window : juce::DocumentWindow
{
    Window() : juce::DocumentWindow ("Talvex", juce::Colours::black, 0) { setUsingNativeTitleBar (true); }
    void closeButtonPressed() override {}
};
} // namespace

int main (int argc, char** argv)
{
    // Arguments: seconds per measurement, then optionally one case: "silent" or
    // "held" and a scale.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const juce::String onlyState = argc > 2 ? argv[2] : "";
    const float onlyScale = argc > 3 ? (float) std::atof (argv[3]) : 0.0f;

    char pattern[] = "/tmp/talvex-window-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
        setenv ("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        TalvexAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        AudioThread audio (processor);

        std::printf ("%-10s %-6s %10s %10s %12s\n", "state", "scale", "closed", "open", "editor");

        // The floor that JUCE's own window sets (on Linux its peer runs a timer at
        // the display's refresh rate, 100 Hz where the display names none): an
        // empty component of the editor's size in the same window.
        if (onlyState.isEmpty() || onlyState == "empty")
        {
            runMessagesFor (1.0);
            const double closed = cpuMillisPerSecond (seconds);
            juce::Component empty;
            empty.setSize (750, 703);
            Window window;
            window.setContentNonOwned (&empty, true);
            window.setVisible (true);
            runMessagesFor (2.0);
            const double open = cpuMillisPerSecond (seconds);
            window.clearContentComponent();
            std::printf ("%-10s %-6.1f %7.1f ms %7.1f ms %+9.1f ms/s\n", "empty", 1.0, closed, open, open - closed);
            std::fflush (stdout);
        }

        for (const float scale : { 1.0f, 1.5f })
            for (const bool held : { false, true })
            {
                if ((onlyState.isNotEmpty() && onlyState != (held ? "held" : "silent"))
                    || (onlyScale > 0.0f && onlyScale != scale))
                    continue;

                audio.holdNote = held;
                runMessagesFor (1.0);
                const double closed = cpuMillisPerSecond (seconds);

                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                editor->setScaleFactor (scale);
                Window window;
                window.setContentNonOwned (editor.get(), true);
                window.centreWithSize (juce::roundToInt (750.0f * scale), juce::roundToInt (703.0f * scale));
                window.setVisible (true);
                runMessagesFor (2.0);
                const double open = cpuMillisPerSecond (seconds);

                window.clearContentComponent();
                processor.editorBeingDeleted (editor.get());
                editor.reset();
                runMessagesFor (0.5);

                std::printf ("%-10s %-6.1f %7.1f ms %7.1f ms %+9.1f ms/s\n", held ? "held note" : "silent", scale,
                             closed, open, open - closed);
                std::fflush (stdout);
            }
    }

    juce::File (pattern).deleteRecursively();
    return 0;
}
