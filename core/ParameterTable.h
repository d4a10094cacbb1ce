/*
 * Pairs the Param enum with a constexpr table of specs, one row per enumerator. Compile-time
 * checks tie the row count to numParameters and each row's position to its enumerator's value.
 * Because of these checks, parameterSpec and its two helpers can index the array by the enum
 * directly, at compile time or at run time, with no search.
 */
#pragma once

#include <array>
#include <cstddef>

// The instrument's 23 automatable parameters, in the order the host sees them.
// This table is the one place their IDs, names, ranges and defaults are written;
// createParameterLayout builds the parameters from it, and the processor, the
// editor, the tests and the benchmarks read it. It needs no JUCE, so the engine's
// tests and benchmarks can read it too. The IDs are stored in presets and host
// projects: never rename one.
enum class Param
{
    depth, girth, harmony, gain, cutoff, res,
    attack, decay, sustain, release,
    filterAttack, filterDecay, filterSustain, filterRelease,
    egrAmount, envWarp, glideTime, tilt, inversion, hpCutoff, kbTrack, filterOverload,
    harmonyQuantize
};

// This count sizes the array and feeds the assert below. A new Param needs this raised and a table
// row added, or compilation fails.
constexpr int numParameters = 23;
// An enumerator added without raising the count, or a count raised without an enumerator, fails
// here.
static_assert (static_cast<int> (Param::harmonyQuantize) == numParameters - 1, "one Param per parameter");

struct ParameterSpec
{
    // createParameterLayout makes an AudioParameterInt, AudioParameterBool or AudioParameterFloat
    // from this.
    enum class Kind { Float, Int, Bool };

    // Must equal the row's index in parameterTable; tableFollowsEnum enforces it.
    Param param;
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 makes the range continuous. A skew below 1 gives the low end more of the
    // control: cutoff's skew 0.2 maps a normalised 0.5 to 20 + 20980 × 0.5^5, about 676 Hz.
    float start, end, interval, skew; // an Int steps by 1, a Bool is 0..1
    // In the parameter's own units, not normalised: cutoff's default is 20000 Hz.
    float defaultValue;               // a Bool's is 0 or 1
};

// clang-format off
inline constexpr std::array<ParameterSpec, numParameters> parameterTable { {
    { Param::depth,           "depth",           "Harmonic Bloom (X)", ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.2f },
    { Param::girth,           "girth",           "Spatial Spread (Y)", ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.0f },
    { Param::harmony,         "harmony",         "Harmony",            ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.0f },
    { Param::gain,            "gain",            "Master Gain",        ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.5f },
    { Param::cutoff,          "cutoff",          "Filter Cutoff",      ParameterSpec::Kind::Float, 20.0f,  21000.0f, 0.0f,   0.2f,  20000.0f },
    { Param::res,             "res",             "Resonance",          ParameterSpec::Kind::Float, 0.0f,   4.0f,     0.0f,   1.0f,  1.0f },
    { Param::attack,          "attack",          "Attack",             ParameterSpec::Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.1f },
    { Param::decay,           "decay",           "Decay",              ParameterSpec::Kind::Float, 0.01f,  5.0f,     0.0f,   0.5f,  0.3f },
    { Param::sustain,         "sustain",         "Sustain",            ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.8f },
    { Param::release,         "release",         "Release",            ParameterSpec::Kind::Float, 0.01f,  10.0f,    0.0f,   0.5f,  0.5f },
    { Param::filterAttack,    "filterAttack",    "Filter Attack",      ParameterSpec::Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.1f },
    { Param::filterDecay,     "filterDecay",     "Filter Decay",       ParameterSpec::Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.3f },
    { Param::filterSustain,   "filterSustain",   "Filter Sustain",     ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.0f,   1.0f,  0.7f },
    { Param::filterRelease,   "filterRelease",   "Filter Release",     ParameterSpec::Kind::Float, 0.001f, 5.0f,     0.0f,   0.5f,  0.5f },
    { Param::egrAmount,       "egrAmount",       "EGR Amount",         ParameterSpec::Kind::Float, -1.0f,  1.0f,     0.01f,  1.0f,  0.0f },
    { Param::envWarp,         "envWarp",         "Env Warp",           ParameterSpec::Kind::Float, -1.0f,  1.0f,     0.0f,   1.0f,  0.0f },
    { Param::glideTime,       "glideTime",       "Glide Time",         ParameterSpec::Kind::Float, 0.0f,   2.0f,     0.001f, 1.0f,  0.05f },
    { Param::tilt,            "tilt",            "Harmonic Tilt",      ParameterSpec::Kind::Float, -1.0f,  1.0f,     0.0f,   1.0f,  0.0f },
    { Param::inversion,       "inversion",       "Inversion",          ParameterSpec::Kind::Int,   0.0f,   5.0f,     1.0f,   1.0f,  0.0f },
    { Param::hpCutoff,        "hpCutoff",        "HP Cutoff",          ParameterSpec::Kind::Float, 20.0f,  2000.0f,  0.0f,   0.35f, 35.0f },
    { Param::kbTrack,         "kbTrack",         "KB Tracking",        ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.01f,  1.0f,  0.0f },
    { Param::filterOverload,  "filterOverload",  "Overload",           ParameterSpec::Kind::Float, 0.0f,   1.0f,     0.01f,  1.0f,  0.0f },
    { Param::harmonyQuantize, "harmonyQuantize", "Harmony Stepped",    ParameterSpec::Kind::Bool,  0.0f,   1.0f,     1.0f,   1.0f,  0.0f },
} };
// clang-format on

constexpr bool tableFollowsEnum()
{
    // Each row's param must match its position, so a row swapped or missing makes this return
    // false.
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (static_cast<std::size_t> (parameterTable[i].param) != i)
            return false;
    return true;
}
// Without this check, parameterSpec could silently return another parameter's row.
static_assert (tableFollowsEnum(), "parameterTable must list the parameters in Param order");

// Returns the row at the enum's value, which the assert above guarantees is that parameter's row.
constexpr const ParameterSpec& parameterSpec (Param p) { return parameterTable[static_cast<std::size_t> (p)]; }
constexpr const char* parameterId (Param p) { return parameterSpec (p).id; }
constexpr float parameterDefault (Param p) { return parameterSpec (p).defaultValue; }
