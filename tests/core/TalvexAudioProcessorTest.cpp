#include <gtest/gtest.h>
#include "core/TalvexAudioProcessor.h"

TEST (TalvexAudioProcessor, Constructs)
{
    TalvexAudioProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Talvex"));
}
