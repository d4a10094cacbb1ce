#pragma once

#include "core/EngineParameters.h"

#include <array>

// Parameter values for driving the engine alone, as the processor drives it.
using ParameterValues = std::array<float, numParameters>;

inline ParameterValues defaultParameterValues()
{
    ParameterValues values {};
    for (const auto& spec : parameterTable)
        values[(size_t) spec.param] = spec.defaultValue;
    return values;
}

// Hands the values to the engine as the processor hands a block's values.
inline void pushParameters (ScaffoldEngine& e, const ParameterValues& values)
{
    const auto valueOf = [&values] (Param p) { return values[(size_t) p]; };
    applyEngineParameters (e, valueOf, (int) valueOf (Param::inversion));
}
