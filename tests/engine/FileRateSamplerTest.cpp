#include <gtest/gtest.h>

#include "engine/FileRateSampler.h"

using namespace skerro;

// The rate spans the kept samples; samples older than five seconds go while three or more remain,
// and a pause starts the measurement afresh.
TEST(FileRateSamplerTest, MeasuresOverTheLastFiveSecondsAndForgetsOnPause) {
    struct Step {
        double now;
        std::int64_t done;
        bool paused;
        double rate;
        std::size_t kept;
    };
    FileRateSampler sampler;
    int index = 0;
    for (const Step& step : std::initializer_list<Step>{
             {0, 0, false, 0, 1},    // one sample: no span yet
             {0.5, 5, false, 0, 2},  // less than a second apart
             {2, 20, false, 10, 3},  // 20 files in 2 s
             {8, 50, false, 5, 2},   // the two oldest are over 5 s old: 30 files in 6 s
             {20, 74, false, 2, 2},  // down to two: 24 files in 12 s
             {21, 70, true, 0, 0},   // paused
             {22, 80, false, 0, 1},  // afresh
             {23.5, 83, false, 2, 2},
         }) {
        EXPECT_DOUBLE_EQ(sampler.filesPerSecond(step.done, step.paused, step.now), step.rate) << "step " << index;
        EXPECT_EQ(sampler.samples().size(), step.kept) << "step " << index;
        ++index;
    }
}
