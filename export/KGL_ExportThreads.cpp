/*
 * Divides the cores among the processes running at once, then splits one process's share between
 * drawing and encoding.
 */
#include "export/KGL_ExportThreads.h"

#include <algorithm>

int CoresPerJob(int cores, int jobs)
{
    return std::max(1, std::max(1, cores) / std::max(1, jobs));
}

ThreadChoice ChooseThreads(int cores, bool encodes, int jobs, bool besideOthers)
{
    ThreadChoice choice;
    choice.cores = CoresPerJob(cores, jobs);
    choice.raster = choice.cores;
    if (!encodes)
        return choice;
    // Rounds to the nearest third: 8 cores give 3 encoder threads, beside 8 drawing threads alone
    // or 5 among others. One core still gives each side one thread.
    choice.encoder = std::max(1, (choice.cores + 1) / 3);
    if (besideOthers || jobs > 1)
        choice.raster = std::max(1, choice.cores - choice.encoder);
    return choice;
}

std::string ThreadChoiceText(const ThreadChoice& choice)
{
    std::string text = std::to_string(choice.cores) + (choice.cores == 1 ? " core: " : " cores: ") +
                       std::to_string(choice.raster) + " drawing";
    if (choice.encoder > 0)
        text += ", " + std::to_string(choice.encoder) + " encoding";
    return text;
}
