#pragma once
// A segmented export (--export FILE --segments N): the split of its frames, the job folder
// FILE.parts that holds the segments and their records, the segments rendered by kaplo processes
// of their own (--jobs J at once on this machine), and the join into FILE.
#include "export/KGL_ExportSegments.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

#include <string>
#include <vector>

class FileLock;

struct ExportJob {
    std::string outputPath;  // the video to make
    std::string folder;      // the job folder beside it
    std::string key;         // names the export in every record: what decides its frames
    uint32_t firstStep = 0;  // the export's drawn steps
    int64_t steps = 0;
    int64_t frames = 0;
    int fps = 25;
    bool withMusic = false;  // the join muxes the music
    std::vector<ExportSegment> segments;
};

// Cuts the export of this command line into its segments. False, with one line in `error`, when its
// length is not known or there are more segments than steps or frames.
bool PlanExportJob(const DisplayOptions& options, const RunOptions& run, const char* musicPath, ExportJob& job,
                   std::string& error);

// Makes the job folder when missing; false with `error` set when it cannot be made or holds the
// records of another export (then nothing in it is touched).
bool PrepareJobFolder(const ExportJob& job, std::string& error);

// The command line that renders one segment (index >= 0) or joins them (index -1), with absolute
// paths: kaplo at `kaplo`, the production in `dataDir`.
std::vector<std::string> SegmentCommand(const DisplayOptions& options, const RunOptions& run, const ExportJob& job,
                                        int index, const std::string& kaplo, const std::string& dataDir);

// --segment S: true (with a line saying so) when the segment is already done, so there is nothing to render.
bool SegmentAlreadyDone(const ExportJob& job, int index);
// Removes what earlier runs of this segment that were killed outright left under hidden names.
void RemoveSegmentLeftovers(const ExportJob& job, int index);

// Takes the lock of an export to `outputPath` for as long as `lock` lives (a lock file named after
// the output's full path in the user's runtime folder): it covers the video and its job folder
// FILE.parts. False, with one line said, when another export to the same file holds it or it
// cannot be taken.
bool TakeExportLock(const std::string& outputPath, FileLock& lock);

// --export FILE --segments N [--jobs J]: renders the segments not yet done, J at a time, with one
// progress line, then joins them. The exit status: 0, 1 on failure, TerminationStatus of the signal
// when interrupted.
int RunSegmentedExport(const DisplayOptions& options, const RunOptions& run, const char* musicPath);
// --join: joins the finished segments into FILE; refuses (status 1, a line naming it) a segment that
// is missing or does not match its record. The joined video is checked against the records (its
// frames and its length) before it takes the name; a short one is an error. The join then removes
// the files the export made in the job folder, and the folder when nothing else is left in it.
int JoinSegmentedExport(const DisplayOptions& options, const RunOptions& run, const char* musicPath);
