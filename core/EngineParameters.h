#pragma once

#include "core/ParameterTable.h"
#include "core/engine/ScaffoldEngine.h"

// Hands the parameter values to the engine, in the order the processor hands
// them; the engine tests and benchmarks drive the engine alone through it too.
// "gain" and "hpCutoff" stay with the processor. `valueOf` maps a Param to its
// value in its own units; "inversion" comes as the integer it is read as.
template <class ValueOf>
void applyEngineParameters (ScaffoldEngine& engine, ValueOf&& valueOf, int inversion)
{
    engine.setDepth (valueOf (Param::depth));
    engine.setGirth (valueOf (Param::girth));
    engine.setHarmony (valueOf (Param::harmony));
    engine.setHarmonyQuantize (valueOf (Param::harmonyQuantize) > 0.5f);
    engine.setCutoff (valueOf (Param::cutoff));
    engine.setResonance (valueOf (Param::res));
    engine.setAmpEnvelope (valueOf (Param::attack), valueOf (Param::decay), valueOf (Param::sustain), valueOf (Param::release));
    engine.setFilterEnvelope (valueOf (Param::filterAttack), valueOf (Param::filterDecay),
                              valueOf (Param::filterSustain), valueOf (Param::filterRelease));
    engine.setEgrAmount (valueOf (Param::egrAmount));
    engine.setEnvWarp (valueOf (Param::envWarp));
    engine.setGlideTime (valueOf (Param::glideTime));
    engine.setKeyTracking (valueOf (Param::kbTrack));
    engine.setTilt (valueOf (Param::tilt));
    engine.setInversion (inversion);
    engine.setOverload (valueOf (Param::filterOverload));
}
