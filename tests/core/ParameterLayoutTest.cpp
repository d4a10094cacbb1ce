/*
 * Checks that the processor's parameters match the table below one to one and in order: id, name,
 * parameter class, range, skew and default. It also checks how skewed ranges map values to and
 * from 0..1, and that stored values snap to each interval and are clamped to the range ends.
 * Parameters are matched to rows by index, so reordering either one breaks every later row.
 */
#include <gtest/gtest.h>

#include "core/presets/TestProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Selects which JUCE parameter class the parameter in that row must be.
enum class Kind { Float, Int, Bool };

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 means the value is continuous. A skew of 1 maps values linearly. Below 1,
    // more of the 0..1 travel goes to the low end of the range.
    float start, end, interval, skew, defaultValue;
};

// start, end, interval, skew, default as the layout must give them.
const Row rows[] = {
    { "depth",           "Harmonic Bloom (X)", Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.2f },
    { "girth",           "Spatial Spread (Y)", Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.0f },
    { "harmony",         "Harmony",            Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.0f },
    { "gain",            "Master Gain",        Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.5f },
    { "cutoff",          "Filter Cutoff",      Kind::Float, 20.0f,  21000.0f, 0.0f,   0.2f,  20000.0f },
    { "res",             "Resonance",          Kind::Float, 0.0f,   4.0f,     0.0f,   1.0f,  1.0f },
    { "attack",          "Attack",             Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.1f },
    { "decay",           "Decay",              Kind::Float, 0.01f,  5.0f,     0.0f,   0.5f,  0.3f },
    { "sustain",         "Sustain",            Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.8f },
    { "release",         "Release",            Kind::Float, 0.01f,  10.0f,    0.0f,   0.5f,  0.5f },
    { "filterAttack",    "Filter Attack",      Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.1f },
    { "filterDecay",     "Filter Decay",       Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.3f },
    { "filterSustain",   "Filter Sustain",     Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.7f },
    { "filterRelease",   "Filter Release",     Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.5f },
    { "egrAmount",       "EGR Amount",         Kind::Float, -1.0f,  1.0f,     0.01f,  1.0f,  0.0f },
    { "envWarp",         "Env Warp",           Kind::Float, -1.0f,  1.0f,     0.0f,   1.0f,  0.0f },
    { "glideTime",       "Glide Time",         Kind::Float, 0.0f,   2.0f,     0.001f, 1.0f,  0.05f },
    { "tilt",            "Harmonic Tilt",      Kind::Float, -1.0f,  1.0f,     0.0f,   1.0f,  0.0f },
    { "inversion",       "Inversion",          Kind::Int,   0.0f,   5.0f,     1.0f,   1.0f,  0.0f },
    { "hpCutoff",        "HP Cutoff",          Kind::Float, 20.0f,  2000.0f,  0.0f,   0.35f, 35.0f },
    { "kbTrack",         "KB Tracking",        Kind::Float, 0.0f,   1.0f,     0.01f,  1.0f,  0.0f },
    { "filterOverload",  "Overload",           Kind::Float, 0.0f,   1.0f,     0.01f,  1.0f,  0.0f },
    { "harmonyQuantize", "Harmony Stepped",    Kind::Bool,  0.0f,   1.0f,     1.0f,   1.0f,  0.0f },
};
} // namespace

TEST (ParameterLayout, HoldsTheTableInOrder)
{
    TestProcessor p;
    const auto& params = p.getParameters();
    // Must equal the number of rows in the table, which is 23, because the loop indexes rows and
    // parameters with the same counter.
    ASSERT_EQ (params.size(), 23);

    for (int i = 0; i < 23; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        // ASSERT_NE leaves the whole test on a null cast, so nothing below ever dereferences it.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->paramID, juce::String (row.id));
        // 100 characters is longer than any name in the table, so no name gets shortened.
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());

        switch (row.kind)
        {
            case Kind::Float: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case Kind::Int:   EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            case Kind::Bool:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
        }

        const auto& range = ranged->getNormalisableRange();
        // Exact float equality holds only if the layout builds its ranges from the same literals
        // as the table.
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // On a fresh processor a float parameter's current value is its default. Int and bool
        // parameters convert their normalised default back to the range instead.
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (ranged))
            EXPECT_EQ (f->get(), row.defaultValue);
        else
            EXPECT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        // The tree's raw value goes through the skewed normalisation once.
        EXPECT_NEAR (p.raw (row.id), row.defaultValue, 1e-6f * std::max (1.0f, row.defaultValue));

        // With a plain skew, normalised = proportion^skew. For cutoff, (20000 - 20) / (21000 - 20)
        // = 0.9523, and 0.9523^0.2 = 0.9903.
        const auto expectedNormalised = std::pow ((row.defaultValue - row.start) / (row.end - row.start), row.skew);
        EXPECT_NEAR (ranged->getDefaultValue(), expectedNormalised, 1e-6f);
    }
}

TEST (ParameterLayout, SkewedRangesMapAsExpected)
{
    TestProcessor p;
    // Worked examples of proportion^skew. hpCutoff: (35 - 20) / 1980 = 0.00758, raised to 0.35
    // gives 0.1811. Attack: 0.099 / 4.999 = 0.0198, raised to 0.5 gives 0.1407.
    EXPECT_NEAR (p.apvts.getParameter ("cutoff")->getDefaultValue(), 0.9903f, 1e-4f);
    EXPECT_NEAR (p.apvts.getParameter ("hpCutoff")->getDefaultValue(), 0.1811f, 1e-4f);
    EXPECT_NEAR (p.apvts.getParameter ("attack")->getDefaultValue(), 0.1407f, 1e-4f);
    // The inverse mapping is 20 + 20980 * 0.5^(1/0.2), which is 20 + 20980 / 32 = 675.625.
    EXPECT_NEAR (p.apvts.getParameter ("cutoff")->convertFrom0to1 (0.5f), 675.625f, 1e-2f);
}

TEST (ParameterLayout, ValuesSnapToIntervalAndStayInRange)
{
    struct Case { const char* id; float set; float expected; };
    // Rows with interval 0.01 turn 0.123 into 0.12, and glideTime's 0.001 turns 0.0504 into 0.05.
    // Continuous rows keep 0.123. Out-of-range values are pulled to the nearer end: 12 becomes 10,
    // and 0.0005 becomes 0.01 or 0.001. Inversion rounds to a whole step, and the bool rounds 0.7
    // to 1.
    const Case cases[] = {
        { "egrAmount",      0.123f,  0.12f },
        { "kbTrack",        0.123f,  0.12f },
        { "filterOverload", 0.123f,  0.12f },
        { "glideTime",      0.0504f, 0.05f },
        { "envWarp",        0.123f,  0.123f },
        { "tilt",           0.123f,  0.123f },
        { "release",        12.0f,   10.0f },
        { "decay",          0.0005f, 0.01f },
        { "attack",         0.0005f, 0.001f },
        { "inversion",      7.0f,    5.0f },
        { "inversion",      2.4f,    2.0f },
        { "harmonyQuantize", 0.7f,   1.0f },
    };

    TestProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        p.setRaw (c.id, c.set);
        EXPECT_NEAR (p.raw (c.id), c.expected, 1e-6f);
    }

    // Integers 0 to 5 give six steps, and a bool gives two.
    EXPECT_EQ (p.apvts.getParameter ("inversion")->getNumSteps(), 6);
    EXPECT_EQ (p.apvts.getParameter ("harmonyQuantize")->getNumSteps(), 2);
}
