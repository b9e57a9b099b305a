#include "export/KGL_ExportThreads.h"
#include "platform/KGL_Cores.h"

#include <gtest/gtest.h>

// The split of the cores: every core used and none twice (where there are two to split), the
// encoder about a third of an export's, a run without a video all on drawing, jobs sharing evenly.
TEST(ExportThreads, TheCoresAreSharedSoTheSumFitsThem)
{
    struct Case {
        int cores;
        bool encodes;
        int jobs;
        int perProcess;
        int raster;
        int encoder;
    };
    const Case cases[] = {
        {8, true, 1, 8, 5, 3},     {15, true, 1, 15, 10, 5}, {4, true, 1, 4, 3, 1},   {3, true, 1, 3, 2, 1},
        {2, true, 1, 2, 1, 1},     {1, true, 1, 1, 1, 1},    {8, false, 1, 8, 8, 0},  {1, false, 1, 1, 1, 0},
        {16, true, 2, 8, 5, 3},    {15, true, 4, 3, 2, 1},   {8, true, 8, 1, 1, 1},   {4, true, 16, 1, 1, 1},
        {15, false, 2, 7, 7, 0},   {0, true, 1, 1, 1, 1},    {-3, false, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + (c.encodes ? "encoding" : "drawing only") + ", " +
                     std::to_string(c.jobs) + " jobs");
        const ThreadChoice choice = ChooseThreads(c.cores, c.encodes, c.jobs);
        EXPECT_EQ(choice.cores, c.perProcess);
        EXPECT_EQ(choice.raster, c.raster);
        EXPECT_EQ(choice.encoder, c.encoder);
        if (choice.cores >= 2 || !c.encodes) {
            EXPECT_EQ(choice.raster + choice.encoder, choice.cores);
        }
        EXPECT_LE(c.jobs * choice.cores, std::max(c.cores, c.jobs)) << "the jobs together fit the cores";
    }
}

TEST(ExportThreads, TheProgressLineSaysTheChoice)
{
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(8, true)), "8 cores: 5 drawing, 3 encoding");
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(4, false)), "4 cores: 4 drawing");
    EXPECT_EQ(ThreadChoiceText(ChooseThreads(1, true)), "1 core: 1 drawing, 1 encoding");
}

TEST(ExportThreads, TheCoresAvailableAreAtLeastOne)
{
    EXPECT_GE(AvailableCores(), 1);
}
