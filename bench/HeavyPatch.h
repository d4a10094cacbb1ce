#pragma once

#include "core/ParameterTable.h"

// What the heavy cases change from the default patch: everything that makes
// the engine work hardest, with a long glide that the cases keep running.
struct ParameterSetting
{
    Param param;
    float value;
};

inline constexpr ParameterSetting heavyPatch[] = {
    { Param::depth, 1.0f }, { Param::girth, 1.0f }, { Param::tilt, -1.0f }, { Param::inversion, 3.0f },
    { Param::filterOverload, 1.0f }, { Param::res, 4.0f }, { Param::glideTime, 2.0f },
};
