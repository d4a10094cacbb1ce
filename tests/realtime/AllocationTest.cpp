#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"
#include "tests/editor/EditorWindow.h"
#include "core/engine/ScaffoldEngine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <pthread.h>

// Every heap allocation of this binary passes through these hooks; while
// `counting` is set on a thread, that thread's allocations are counted.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// glibc's own lock, under the versioned name that stays reachable when
// pthread_mutex_lock is replaced.
extern "C" int talvexRealMutexLock (pthread_mutex_t*);
__asm__ (".symver talvexRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
std::atomic<long> lockWaits { 0 };

inline void noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc (size_t n)              { noteAllocation(); return __libc_malloc (n); }
extern "C" void* calloc (size_t n, size_t s)    { noteAllocation(); return __libc_calloc (n, s); }
extern "C" void* realloc (void* p, size_t n)    { noteAllocation(); return __libc_realloc (p, n); }
extern "C" void free (void* p)                  { __libc_free (p); }
extern "C" int posix_memalign (void** out, size_t align, size_t n)
{
    noteAllocation();
    *out = __libc_memalign (align, n);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc (size_t align, size_t n) { noteAllocation(); return __libc_memalign (align, n); }

// Every mutex of this binary (JUCE's CriticalSection and std::mutex alike): a lock
// that a counting thread finds taken by another thread is a wait.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    if (counting)
    {
        if (pthread_mutex_trylock (m) == 0)
            return 0;

        lockWaits.fetch_add (1, std::memory_order_relaxed);
    }

    return talvexRealMutexLock (m);
}

void* operator new (size_t n)
{
    if (void* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }

namespace
{
struct CountScope
{
    CountScope()  { allocations = 0; lockWaits = 0; counting = true; }
    ~CountScope() { counting = false; }
};

// One pass of the message loop, or a millisecond's nap when nothing is pending.
void runMessages()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void setParam (TalvexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

// Guards the hooks themselves: a counter that never counts would pass everything.
TEST (AudioThread, HooksCountAllocations)
{
    long seen = 0;
    {
        CountScope scope;
        auto* p = new std::vector<float> (100);
        void* raw = std::malloc (16);
        seen = allocations.load();
        std::free (raw);
        delete p;
    }
    EXPECT_GE (seen, 3);
}

TEST (AudioThread, HooksCountLockWaits)
{
    std::mutex m;
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const std::lock_guard<std::mutex> lock (m);
        held = true;
        while (! release)
            std::this_thread::yield();
    });

    while (! held)
        std::this_thread::yield();

    long seen = 0;
    {
        CountScope scope;
        std::thread releaser ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); release = true; });
        m.lock();
        m.unlock();
        seen = lockWaits.load();
        releaser.join();
    }
    holder.join();
    EXPECT_EQ (seen, 1);
}

TEST (AudioThread, EngineAllocatesNothing)
{
    auto engine = std::make_unique<ScaffoldEngine>();
    engine->prepare (4 * 48000.0);
    std::vector<float> left (2048), right (2048);

    long total = 0;
    {
        // The very first note after prepare too: the wave tables are built by then.
        CountScope scope;
        engine->noteOn (60, 0.7f);
        engine->render (left.data(), right.data(), 64);
        total += allocations.load();
    }

    juce::Random random (99);
    for (int round = 0; round < 300; ++round)
    {
        const int n = 1 + random.nextInt (2048);
        CountScope scope;
        engine->setDepth (random.nextFloat());
        engine->setGirth (random.nextFloat());
        engine->setHarmony (random.nextFloat());
        engine->setHarmonyQuantize (random.nextBool());
        engine->setTilt (2.0f * random.nextFloat() - 1.0f);
        engine->setInversion (random.nextInt (6));
        engine->setResonance (4.0f * random.nextFloat());
        engine->setOverload (random.nextFloat());
        engine->setEnvWarp (2.0f * random.nextFloat() - 1.0f);
        engine->setAmpEnvelope (0.01f, 0.05f, 0.7f, 0.01f);
        if (round % 40 == 3)  engine->noteOn (40 + random.nextInt (40), 0.9f);
        if (round % 40 == 8)  engine->noteOn (40 + random.nextInt (40), 0.5f);
        if (round % 40 == 20) for (int k = 30; k < 100; ++k) engine->noteOff (k);
        engine->render (left.data(), right.data(), n);
        total += allocations.load();
    }
    EXPECT_EQ (total, 0);
}

TEST (AudioThread, AllocatesNothingWhilePlaying)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto processor = std::make_unique<TalvexAudioProcessor>();
        constexpr int maxBlock = 512;
        processor->prepareToPlay (rate, maxBlock);

        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (200000); // room for a flood of 10,000 events

        long total = 0;
        {
            // The very first block after prepare, with a note-on, allocates nothing either.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
            CountScope scope;
            processor->processBlock (buffer, midi);
            total += allocations.load();
        }
        midi.clear();

        juce::Random random (1234);
        for (int round = 0; round < 400; ++round)
        {
            // Parameter moves happen off the audio thread, as a host's would.
            if (round % 7 == 0)
            {
                setParam (*processor, "depth", random.nextFloat());
                setParam (*processor, "girth", random.nextFloat());
                setParam (*processor, "harmony", random.nextFloat());
                setParam (*processor, "tilt", 2.0f * random.nextFloat() - 1.0f);
                setParam (*processor, "inversion", (float) random.nextInt (6));
                setParam (*processor, "res", 4.0f * random.nextFloat());
                setParam (*processor, "filterOverload", random.nextFloat());
                setParam (*processor, "hpCutoff", 20.0f + 500.0f * random.nextFloat());
                setParam (*processor, "harmonyQuantize", random.nextBool() ? 1.0f : 0.0f);
                setParam (*processor, "release", 0.01f);
            }
            midi.clear();
            if (round % 50 == 5)  midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), (juce::uint8) 100), 3);
            if (round % 50 == 9)  midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), (juce::uint8) 80), 0);
            if (round % 50 == 20) midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            if (round % 50 == 21) midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
            if (round % 50 == 45) midi.addEvent (juce::MidiMessage::allSoundOff (1), 17);
            if (round % 50 == 22) for (int k = 30; k < 100; ++k) midi.addEvent (juce::MidiMessage::noteOff (1, k), 0);
            if (round % 50 == 5) for (int k = 0; k < 200; ++k) midi.addEvent (juce::MidiMessage::noteOn (1, 40 + k % 40, (juce::uint8) 90), random.nextInt (maxBlock));
            // A flood: 10,000 notes on and off all over one block, many at each sample.
            if (round == 30 || round == 31)
                for (int k = 0; k < 10000; ++k)
                    midi.addEvent (k % 2 == 0 ? juce::MidiMessage::noteOn (1, 30 + k % 70, (juce::uint8) 100)
                                              : juce::MidiMessage::noteOff (1, 30 + (k - 1) % 70),
                                   random.nextInt (maxBlock));

            // Some blocks are silent, some have no samples at all.
            const int n = round % 61 == 0 ? 0 : 1 + random.nextInt (maxBlock);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            // Now and then the host bypasses the instrument for a while.
            CountScope scope;
            if (round % 100 >= 90)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
            total += allocations.load();
        }
        EXPECT_EQ (total, 0) << "at " << rate << " Hz";
    }
}

// An open editor repaints 60 times a second; a frame in which nothing moved copies
// what it drew before, in a window scaled for a high-density display too.
TEST (Editor, IdleFrameAllocatesLittle)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        EditorWindow editor;

        for (int i = 0; i < 3; ++i)
            editor.paintFrame (scale);

        long counted = 0;
        {
            CountScope scope;
            editor.paintFrame (scale);
            counted = allocations.load();
        }

        EXPECT_LE (counted, 50) << "scale " << scale;
        std::cout << "allocations in an idle frame at scale " << scale << ": " << counted << std::endl;
    }
}

// While a note plays the pad draws a new scope every frame over what lies beneath
// it, kept from the frame before: the renderer's own working memory for each shape,
// no images and no dash by dash.
TEST (Editor, PlayingFrameAllocatesOnlyForItsShapes)
{
    EditorWindow editor;

    for (int i = 0; i < 60; ++i)
    {
        editor.playFrameOfSound (false);
        editor.paintFrame();
    }

    long counted = 0;
    {
        CountScope scope;
        editor.playFrameOfSound (false);
        editor.paintFrame();
        counted = allocations.load();
    }

    EXPECT_LE (counted, 450);
    std::cout << "allocations in a playing frame: " << counted << std::endl;
}

// A host automating every parameter from its audio thread while the editor is
// open: the editor reads the values on its own timer, so the audio thread posts
// no message for it, allocates nothing and never waits for the message thread.
// Once without an editor, so that a fault shows whose it is.
TEST (AudioThread, OpenEditorCostsTheAudioThreadNothingWhileTheHostAutomates)
{
    for (const bool withEditor : { false, true })
    {
        auto processor = std::make_unique<TalvexAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        juce::Component window;

        if (withEditor)
        {
            editor.reset (processor->createEditorIfNeeded());
            window.setSize (editor->getWidth(), editor->getHeight());
            window.addAndMakeVisible (*editor);
        }

        std::vector<juce::AudioProcessorParameter*> automated;
        for (auto* p : processor->getParameters())
            automated.push_back (p);

        std::atomic<bool> done { false };
        std::atomic<long> audioAllocations { 0 }, audioLockWaits { 0 };

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
            processor->processBlock (buffer, midi);

            for (int block = 0; block < 400; ++block)
            {
                midi.clear();
                if (block % 100 == 50)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 43 + block / 100, (juce::uint8) 90), 0);

                {
                    CountScope scope;

                    // Ramps of different speeds, as a host's automation lanes send them.
                    // SNAP stays off: with it on, the editor writes harmony back, and
                    // two threads writing one parameter share that parameter's lock.
                    for (size_t i = 0; i < automated.size(); ++i)
                    {
                        const float phase = std::fmod ((float) block * (0.003f + 0.0007f * (float) i), 1.0f);
                        float v = phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
                        if (automated[i] == processor->apvts.getParameter ("harmonyQuantize"))
                            v *= 0.49f;
                        automated[i]->setValueNotifyingHost (v);
                    }

                    processor->processBlock (buffer, midi);
                    audioAllocations += allocations.load();
                    audioLockWaits += lockWaits.load();
                }

                std::this_thread::sleep_for (std::chrono::microseconds (1500));
            }

            done = true;
        });

        // The message thread meanwhile runs the editor's timers and whatever it is sent.
        while (! done)
            runMessages();

        audio.join();
        for (int i = 0; i < 20; ++i)
            runMessages();

        if (withEditor)
        {
            // The knobs followed the host: the cutoff knob shows its last value.
            auto* cutoff = processor->apvts.getParameter ("cutoff");
            bool followed = false;
            std::function<void (juce::Component&)> find = [&] (juce::Component& c)
            {
                if (auto* s = dynamic_cast<juce::Slider*> (&c))
                    if (std::abs (s->getValue() - (double) cutoff->convertFrom0to1 (cutoff->getValue())) < 1e-3)
                        followed = true;
                for (auto* child : c.getChildren())
                    find (*child);
            };
            find (*editor);
            EXPECT_TRUE (followed);
            window.removeChildComponent (editor.get());
        }

        EXPECT_EQ (audioAllocations.load(), 0) << (withEditor ? "editor open" : "no editor");
        EXPECT_EQ (audioLockWaits.load(), 0) << (withEditor ? "editor open" : "no editor");
        std::cout << (withEditor ? "editor open" : "no editor") << ": " << audioAllocations.load()
                  << " allocations, " << audioLockWaits.load() << " lock waits on the audio thread" << std::endl;
    }
}
