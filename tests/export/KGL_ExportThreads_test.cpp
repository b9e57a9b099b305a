#include "export/KGL_ExportThreads.h"
#include "platform/KGL_Cores.h"

#include <gtest/gtest.h>

// The split of the cores: the encoder about a third of an export's; a process drawing alone gives
// the rasteriser every core beside it; processes drawing beside others (jobs, segments) use every
// core of their share and none twice, and the jobs together fit the cores; a run without a video
// all on drawing.
TEST(ExportThreads, TheCoresAreSharedSoTheSumFitsThem)
{
    struct Case {
        int cores;
        bool encodes;
        int jobs;
        bool besideOthers;
        int perProcess;
        int raster;
        int encoder;
    };
    const Case cases[] = {
        {8, true, 1, false, 8, 8, 3},   {15, true, 1, false, 15, 15, 5}, {2, true, 1, false, 2, 2, 1},
        {1, true, 1, false, 1, 1, 1},   {8, true, 1, true, 8, 5, 3},     {15, true, 1, true, 15, 10, 5},
        {4, true, 1, true, 4, 3, 1},    {3, true, 1, true, 3, 2, 1},     {2, true, 1, true, 2, 1, 1},
        {1, true, 1, true, 1, 1, 1},    {8, false, 1, false, 8, 8, 0},   {8, false, 1, true, 8, 8, 0},
        {1, false, 1, false, 1, 1, 0},  {16, true, 2, false, 8, 5, 3},   {15, true, 4, false, 3, 2, 1},
        {8, true, 8, false, 1, 1, 1},   {4, true, 16, false, 1, 1, 1},   {15, false, 2, false, 7, 7, 0},
        {0, true, 1, false, 1, 1, 1},   {-3, false, 0, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + (c.encodes ? "encoding" : "drawing only") + ", " +
                     std::to_string(c.jobs) + " jobs" + (c.besideOthers ? ", beside others" : ""));
        const ThreadChoice choice = ChooseThreads(c.cores, c.encodes, c.jobs, c.besideOthers);
        EXPECT_EQ(choice.cores, c.perProcess);
        EXPECT_EQ(choice.raster, c.raster);
        EXPECT_EQ(choice.encoder, c.encoder);
        const bool shared = c.besideOthers || c.jobs > 1;
        if ((shared && choice.cores >= 2) || !c.encodes) {
            EXPECT_EQ(choice.raster + choice.encoder, choice.cores);
        }
        EXPECT_LE(c.jobs * choice.cores, std::max(c.cores, c.jobs)) << "the jobs together fit the cores";
    }
}

TEST(ExportThreads, TheProgressLineSaysTheChoice)
{
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(8, true)), "8 cores: 8 drawing, 3 encoding");
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(4, false)), "4 cores: 4 drawing");
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(1, true)), "1 core: 1 drawing, 1 encoding");
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(8, true, 1, true)), "8 cores: 5 drawing, 3 encoding");
}

TEST(ExportThreads, TheCoresAvailableAreAtLeastOne)
{
    EXPECT_GE(AvailableCores(), 1);
}
