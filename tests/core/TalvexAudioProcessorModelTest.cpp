#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "engine/ScaffoldEngineTestAccess.h"

#include <cmath>
#include <memory>
#include <vector>

// The processor stage (events at their samples, the 4x oversampler, the
// output high-pass with its gliding cutoff, the gain ramp) written out plainly,
// one host sample at a time, around the same engine; the processor must play
// what it plays, whatever its blocks, chunks and quiet path do.
namespace
{
struct Settings
{
    float gain = 0.5f, hpCutoff = 35.0f, cutoff = 20000.0f, res = 1.0f, depth = 0.2f, girth = 0.0f;
    float attack = 0.1f, release = 0.5f, glideTime = 0.05f;
};

struct Event
{
    int position, key, velocity; // velocity 0: note-off; key -1: All Notes Off
};

// The plain stage. Its high-pass is the topology-preserving state-variable
// high-pass (resonance 1/sqrt 2) worked out in double precision, its cutoff
// set on every oversampled sample from a linear 20 ms glide.
class ProcessorModel
{
public:
    ProcessorModel (double hostRate, int preparedBlockSize, const Settings& s, juce::int64 seed)
        : rate (4.0 * hostRate), prepared (preparedBlockSize), oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        oversampler.initProcessing (1);
        applySettings (s); // the engine's smoothers start at the settings
        engine->prepare (rate);
        EngineAccess::random (*engine).setSeed (seed);
        cutoffNow = cutoffFrom = cutoffTo = s.hpCutoff;
        gain = s.gain;
    }

    // One host block: the settings as the processor hands them over; the
    // engine rendered from each event's sample to the next one's, in pieces of
    // at most the prepared size; then sample by sample the high-pass, the
    // down-sampler and the gain. (The engine's own per-call steps make its
    // output depend on where its calls begin, so the model calls it where
    // events must take effect; what it renders is the engine's business.)
    void process (juce::AudioBuffer<float>& out, const Settings& s, const std::vector<Event>& events)
    {
        applySettings (s);
        if (s.hpCutoff != cutoffTo)
        {
            cutoffFrom = cutoffNow;
            cutoffTo = s.hpCutoff;
            glideStep = 0;
        }
        const int n = out.getNumSamples();
        const float startGain = gain;
        gain = s.gain;

        std::vector<float> left ((size_t) (4 * n)), right ((size_t) (4 * n));
        std::vector<bool> restsAfter ((size_t) n, false); // the voice at rest after an engine call ending here
        const auto renderUpTo = [&] (int from, int to)
        {
            for (int start = from; start < to; start += prepared)
            {
                const int end = std::min (to, start + prepared);
                engine->render (left.data() + 4 * start, right.data() + 4 * start, 4 * (end - start));
                restsAfter[(size_t) end - 1] = engine->isIdle();
            }
        };
        int rendered = 0;
        for (const auto& e : events)
        {
            renderUpTo (rendered, std::max (rendered, e.position));
            rendered = std::max (rendered, e.position);
            apply (e);
        }
        renderUpTo (rendered, n);

        for (int i = 0; i < n; ++i)
        {
            float sample[2] = { 0.0f, 0.0f };
            float* channels[2] = { sample, sample + 1 };
            const juce::dsp::AudioBlock<float> hostSample (channels, 2, 1);
            auto up = oversampler.processSamplesUp (hostSample);
            for (int k = 0; k < 4; ++k)
            {
                stepCutoff();
                up.setSample (0, k, (float) highPass[0].process (left[(size_t) (4 * i + k)], cutoffNow, rate));
                up.setSample (1, k, (float) highPass[1].process (right[(size_t) (4 * i + k)], cutoffNow, rate));
            }
            if (restsAfter[(size_t) i])
                highPass[0] = highPass[1] = {};

            juce::dsp::AudioBlock<float> result (channels, 2, 1);
            oversampler.processSamplesDown (result);
            const float g = startGain + (gain - startGain) * (float) i / (float) n;
            out.setSample (0, i, sample[0] * g);
            out.setSample (1, i, sample[1] * g);
        }
    }

private:
    struct HighPass
    {
        double s1 = 0.0, s2 = 0.0;

        double process (double x, double cutoff, double sampleRate)
        {
            const double g = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
            const double r2 = std::sqrt (2.0);
            const double hp = (x - (r2 + g) * s1 - s2) / (1.0 + r2 * g + g * g);
            const double bp = g * hp + s1;
            const double lp = g * bp + s2;
            s1 = g * hp + bp;
            s2 = g * bp + lp;
            return hp;
        }
    };

    void applySettings (const Settings& s)
    {
        engine->setDepth (s.depth);
        engine->setGirth (s.girth);
        engine->setHarmony (0.0f);
        engine->setHarmonyQuantize (false);
        engine->setCutoff (s.cutoff);
        engine->setAmpEnvelope (s.attack, 0.3f, 0.8f, s.release);
        engine->setFilterEnvelope (0.1f, 0.3f, 0.7f, 0.5f);
        engine->setEgrAmount (0.0f);
        engine->setEnvWarp (0.0f);
        engine->setGlideTime (s.glideTime);
        engine->setKeyTracking (0.0f);
        engine->setTilt (0.0f);
        engine->setInversion (0);
        engine->setOverload (0.0f);
        engine->setResonance (s.res);
    }

    void apply (const Event& e)
    {
        if (e.key < 0)
            engine->releaseAllKeys();
        else if (e.velocity > 0)
            engine->noteOn (e.key, (float) e.velocity / 127.0f);
        else
            engine->noteOff (e.key);
    }

    void stepCutoff()
    {
        const int steps = (int) (0.02 * rate);
        if (glideStep < steps)
            ++glideStep;
        cutoffNow = glideStep >= steps ? cutoffTo : cutoffFrom + (cutoffTo - cutoffFrom) * (float) glideStep / (float) steps;
    }

    double rate;
    int prepared;
    std::unique_ptr<ScaffoldEngine> engine = std::make_unique<ScaffoldEngine>();
    juce::dsp::Oversampling<float> oversampler;
    HighPass highPass[2];
    float cutoffNow, cutoffFrom, cutoffTo;
    int glideStep = 1 << 30;
    float gain;
};

void store (TalvexAudioProcessor& p, const Settings& s)
{
    const std::pair<const char*, float> values[] = {
        { "gain", s.gain }, { "hpCutoff", s.hpCutoff }, { "cutoff", s.cutoff }, { "res", s.res },
        { "depth", s.depth }, { "girth", s.girth }, { "attack", s.attack }, { "release", s.release },
        { "glideTime", s.glideTime },
    };
    for (const auto& [id, value] : values)
        p.apvts.getRawParameterValue (id)->store (value);
}

struct Comparison
{
    double peak = 0.0, largestDifference = 0.0;
};

// A random phrase: random block sizes (some longer than prepared), events at
// random samples inside blocks, parameter jumps between blocks.
Comparison playRandomPhrase (int seed)
{
    juce::Random random (seed);
    const double hostRate = random.nextBool() ? 44100.0 : 48000.0;
    const int prepared = 64 << random.nextInt (5);

    Settings s;
    s.gain = 0.8f;
    auto processor = makeProcessor();
    store (*processor, s);
    processor->prepareToPlay (hostRate, prepared);
    EngineAccess::random (ProcessorAccess::engine (*processor)).setSeed (seed);
    ProcessorModel model (hostRate, prepared, s, seed);

    Comparison c;
    int heldKey = -1;
    for (int played = 0; played < (int) (1.5 * hostRate);)
    {
        const int n = random.nextInt (10) == 0 ? 1 + random.nextInt (3 * prepared) : 1 + random.nextInt (prepared);
        if (random.nextInt (6) == 0)
        {
            s.hpCutoff = 20.0f + 800.0f * random.nextFloat();
            s.gain = random.nextFloat();
            s.cutoff = 200.0f + 15000.0f * random.nextFloat();
            s.depth = random.nextFloat();
            s.girth = random.nextFloat();
            s.res = 3.4f * random.nextFloat();
            s.attack = 0.001f + 0.05f * random.nextFloat();
            s.release = 0.01f + 0.2f * random.nextFloat();
            s.glideTime = 0.1f * random.nextFloat();
        }

        std::vector<Event> events;
        juce::MidiBuffer midi;
        for (int e = random.nextInt (4); --e >= 0;)
        {
            const int at = random.nextInt (n);
            const int kind = random.nextInt (10);
            Event event { at, 36 + random.nextInt (48), 1 + random.nextInt (127) };
            if (kind == 0)
                event = { at, -1, 0 };
            else if (kind < 5 && heldKey >= 0)
                event = { at, heldKey, 0 };
            events.push_back (event);
        }
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.position < b.position; });
        for (const auto& e : events)
        {
            midi.addEvent (e.key < 0 ? juce::MidiMessage::allNotesOff (1 + random.nextInt (16))
                                     : e.velocity > 0 ? juce::MidiMessage::noteOn (1, e.key, (juce::uint8) e.velocity)
                                                      : juce::MidiMessage::noteOff (1, e.key),
                           e.position);
            heldKey = e.key >= 0 && e.velocity > 0 ? e.key : heldKey;
        }

        store (*processor, s);
        juce::AudioBuffer<float> fast (2, n), plain (2, n);
        processor->processBlock (fast, midi);
        model.process (plain, s, events);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                c.peak = std::max (c.peak, (double) std::abs (plain.getSample (ch, i)));
                c.largestDifference = std::max (c.largestDifference, (double) std::abs (fast.getSample (ch, i) - plain.getSample (ch, i)));
            }
        played += n;
    }
    return c;
}
} // namespace

// The two differ by rounding only: the model's high-pass is in double
// precision, its ramps computed rather than accumulated. Over these phrases
// that stays below 1e-4 of the peak; a cutoff, a gain or an event taking effect
// at the wrong sample moves the output by a percent of it or more.
TEST (TalvexAudioProcessorModel, ProcessorPlaysWhatThePlainStagePlays)
{
    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto c = playRandomPhrase (seed);
        EXPECT_GT (c.peak, 0.01);
        EXPECT_LT (c.largestDifference, 5e-4 * c.peak) << "peak " << c.peak;
    }
}
