/*
 * Checks that LadderSchedule, which takes each sample's ladder input through push and hands
 * outputs to a callback at later points, gives exactly what TanhLadder::processPair gives when
 * called directly, sample by sample. Random blocks of inputs, cutoffs and rest flags are drawn,
 * and plain ladders compute the expected outputs first. The schedule is then driven through every
 * Point in order for each sample and closed with end. Ladder state and last cutoffs carry over
 * from block to block, so each block also checks what end hands back.
 */
#include <gtest/gtest.h>

#include "core/engine/LadderSchedule.h"

#include <random>
#include <vector>

// The schedule spreads each sample's ladder step over the next sample's
// points; whatever the order of use, it must give exactly what the ladders
// give sample by sample, at the same indices, and leave the same state.
namespace
{
constexpr double rate = 176400.0;

// Runs twelve blocks for one resonance and one phaseModulated choice. The fixed seed makes every
// run draw the same blocks.
template <bool phaseModulated>
void expectScheduleMatchesPlainLadders (float resonance)
{
    using Schedule = LadderSchedule<phaseModulated>;
    using Point = typename Schedule::Point;
    SCOPED_TRACE (::testing::Message() << "phase modulated " << phaseModulated << ", resonance " << resonance);

    // Blocks of varied sizes; some samples rest (no ladder input), as when a note ends.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> signal (-1.5f, 1.5f), cutoff (20.0f, 21000.0f);
    TanhLadder plainLeft, plainRight, leftLadder, rightLadder;
    float lastCutLeft = 20000.0f, lastCutRight = 20000.0f;

    for (int block = 0; block < 12; ++block)
    {
        // Sizes run from 1 to 40, so blocks of a single sample are covered.
        const int n = 1 + (int) (rng() % 40);
        std::vector<float> inL ((size_t) n), inR ((size_t) n), cutL ((size_t) n), cutR ((size_t) n);
        std::vector<bool> rests ((size_t) n);
        std::vector<float> expectL ((size_t) n, 0.0f), expectR ((size_t) n, 0.0f);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            inL[i] = signal (rng);
            inR[i] = signal (rng);
            cutL[i] = cutoff (rng);
            cutR[i] = cutoff (rng);
            // About one sample in five rests. Its expected output stays 0 and the plain ladders
            // skip it, so the schedule must neither write that index nor step its ladders for it.
            rests[i] = rng() % 5 == 0;
            if (! rests[i])
            {
                expectL[i] = inL[i];
                expectR[i] = inR[i];
                TanhLadder::processPair (plainLeft, plainRight, expectL[i], expectR[i], cutL[i], cutR[i], resonance, rate);
            }
        }

        std::vector<float> outL ((size_t) n, 0.0f), outR ((size_t) n, 0.0f);
        std::vector<int> writes ((size_t) n, 0);
        // Records each output by index. writes counts them, so a duplicate or missing output fails
        // below, and the bounds assertions catch indices outside the block.
        const auto output = [&] (int index, float yL, float yR) {
            ASSERT_GE (index, 0);
            ASSERT_LT (index, n);
            outL[(size_t) index] = yL;
            outR[(size_t) index] = yR;
            ++writes[(size_t) index];
        };

        // lastCutLeft and lastCutRight are written back by end, so each block starts from the
        // previous block's final cutoffs.
        Schedule ladders (leftLadder, rightLadder, resonance, rate, lastCutLeft, lastCutRight);
        for (int i = 0; i < n; ++i)
        {
            // Every sample visits sampleStart. A resting sample then goes straight to
            // completeAtRest and skips the other points and push.
            ladders.template at<Point::sampleStart> (i, output);
            if (rests[(size_t) i])
            {
                ladders.completeAtRest (i, output);
                continue;
            }
            ladders.template at<Point::voiceSounding> (i, output);
            ladders.template at<Point::stereoLfo> (i, output);
            ladders.template at<Point::overloadAmounts> (i, output);
            ladders.template at<Point::frequencies> (i, output);
            ladders.template at<Point::reads> (i, output);
            ladders.template at<Point::advance> (i, output);
            ladders.template at<Point::body> (i, output);
            ladders.push (inL[(size_t) i], inR[(size_t) i], cutL[(size_t) i], cutR[(size_t) i]);
        }
        // end takes the block length and writes the ladder state and last cutoffs back, which the
        // stage comparison below checks.
        ladders.end (n, output, leftLadder, rightLadder, lastCutLeft, lastCutRight);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            EXPECT_EQ (writes[i], rests[i] ? 0 : 1) << "sample " << i;
            // Exact equality: the schedule must do the same float operations as processPair, not
            // merely close ones.
            EXPECT_EQ (outL[i], expectL[i]) << "sample " << i;
            EXPECT_EQ (outR[i], expectR[i]) << "sample " << i;
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (leftLadder.stage[k], plainLeft.stage[k]);
            EXPECT_EQ (rightLadder.stage[k], plainRight.stage[k]);
        }
    }
}
} // namespace

TEST (LadderSchedule, GivesTheLaddersOwnOutputsAtTheirIndices)
{
    // Each resonance is run both with and without phase modulation.
    for (float resonance : { 0.0f, 2.0f, 4.0f })
    {
        expectScheduleMatchesPlainLadders<false> (resonance);
        expectScheduleMatchesPlainLadders<true> (resonance);
    }
}
