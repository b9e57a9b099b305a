#pragma once
// A segmented export: the video frames of one export cut into ranges rendered by separate
// processes (on this machine or on a cluster), each its own encode in the job folder FILE.parts,
// with a small record beside it; the join puts them together with ffmpeg's concat demuxer by
// stream copy and muxes the music, encoded once over the whole range.
//
// A segment's files are named by its index from 0: segment-0003.nut and segment-0003.record.
// A segment counts as done only when its record names this export and its range and matches
// the size and checksum of its file.
#include "export/KGL_ExportFrames.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaximumSegments = 9999;
inline constexpr int kMaximumJobs = 256;

struct ExportSegment {
    int index = 0;            // from 0
    int count = 0;            // segments of the export
    int64_t firstFrame = 0;   // the first video frame of the export's range that it holds
    int64_t frames = 0;
    uint32_t firstStep = 0;   // the engine steps it draws (absolute, from 1); a step may be shared
    uint32_t lastStep = 0;    // with the segment before when several frames show it
};

// The export of steps firstStep .. firstStep + steps - 1 cut into `count` ranges of whole frames as
// even as they go; empty when count is not from 1 to the number of frames.
std::vector<ExportSegment> SplitExport(uint32_t firstStep, int64_t steps, int fps, int count);

std::string PartsFolder(const std::string& outputPath);  // FILE.parts
std::string SegmentFileName(int index);                  // segment-0003.nut
std::string SegmentRecordName(int index);                // segment-0003.record
// Removes the temporary files that killed writers of a segment's file and record left behind.
void RemoveSegmentTemporaries(const std::string& folder, int index);

// The CRC-32 (as zlib and PNG compute it) and size of a file; false when it cannot be read.
bool FileChecksum(const std::string& path, uint64_t& bytes, uint32_t& crc);

// The record of a finished segment. `exportKey` names the export: everything that decides its frames.
std::string SegmentRecordText(const std::string& exportKey, const ExportSegment& segment, uint64_t bytes,
                              uint32_t crc);

enum class SegmentState {
    Done,         // the record matches the file
    Missing,      // no file or no record
    Damaged,      // the record does not match its file or the range expected
    OtherExport,  // the record belongs to another export
};

// The state of a segment in `folder`, and in `why` the reason it is not done.
SegmentState CheckSegment(const std::string& folder, const std::string& exportKey, const ExportSegment& segment,
                          std::string& why);

// The first record in `folder` that belongs to another export (its file name), or empty.
std::string ForeignRecord(const std::string& folder, const std::string& exportKey);

// The concat demuxer's list of the segments' files (names relative to the list's folder), each
// with its exact length.
std::string ConcatList(const std::vector<ExportSegment>& segments, int fps);

// One machine-readable progress line of a running segment, and its reading; the local export
// shows the sum of its segments' lines as one progress line.
std::string SegmentProgressLine(const ExportSegment& segment, int64_t framesDone);
bool ParseSegmentProgressLine(const std::string& line, int& index, int64_t& framesDone);

// The whole export's progress: percent, frames, segments, speed against real time and time left.
std::string SegmentedProgressText(int64_t framesDone, int64_t totalFrames, int segmentsDone, int segments,
                                  int running, int64_t framesThisRun, double seconds, int fps);

// Text safe to paste into a POSIX shell as one word.
std::string ShellQuoted(const std::string& word);
