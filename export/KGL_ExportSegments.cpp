/*
 * Cuts an export's video frames into consecutive ranges and gives each range its file names, its
 * text record and its progress line. The ExportSegment values from SplitExport feed the rest:
 * SegmentRecordText writes their numbers down, and CheckSegment builds the same lines again and
 * compares them as text. A finished segment is therefore recognised only if the later call splits
 * the export with the same arguments. The record holds the size and checksum of the segment's
 * file, so the file has to be complete before the record is made. The functions share no
 * variables; what passes between processes is the job folder and the progress lines.
 */
#include "export/KGL_ExportSegments.h"

#include "common/KGL_Crc32.h"
#include "common/KGL_File.h"
#include "export/KGL_ExportProgress.h"
#include "platform/KGL_AtomicFile.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// First line of every record, which ReadRecord demands exactly. Changing it makes CheckSegment
// report existing segments as damaged.
constexpr const char* kRecordTitle = "kaplo export segment";
// Shared by SegmentProgressLine and ParseSegmentProgressLine, so that writer and reader cannot
// drift apart.
constexpr const char* kProgressPrefix = "kaplo: segment ";

// Pads to four digits, 3 becoming "0003", so that names sort in segment order up to
// kMaximumSegments.
std::string Index(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", index);
    return text;
}

// The last frame is inclusive: a segment starting at frame 3 with 3 frames gives "3-5 (3)".
std::string FramesLine(const ExportSegment& s)
{
    return std::to_string(s.firstFrame) + "-" + std::to_string(s.firstFrame + s.frames - 1) + " (" +
           std::to_string(s.frames) + ")";
}

std::string StepsLine(const ExportSegment& s)
{
    return std::to_string(s.firstStep) + "-" + std::to_string(s.lastStep);
}

std::string SegmentLine(const ExportSegment& s)
{
    return std::to_string(s.index) + " of " + std::to_string(s.count);
}

// The "name: value" lines of a record; false when it is not one.
bool ReadRecord(const fs::path& path, std::vector<std::pair<std::string, std::string>>& entries)
{
    // Entries read before a malformed line stay in the list, so it is of use only when the result
    // is true.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes))
        return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    if (!std::getline(in, line) || line != kRecordTitle)
        return false;
    while (std::getline(in, line)) {
        // Splits at the first ": ", so a value may itself contain one. An empty line has none and
        // makes the whole record invalid.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return false;
        entries.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return true;
}

// The first entry of that name wins. A missing one reads as empty, which cannot equal the range,
// size or checksum texts CheckSegment expects.
std::string Entry(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& name)
{
    for (const auto& [key, value] : entries)
        if (key == name)
            return value;
    return {};
}

} // namespace

std::vector<ExportSegment> SplitExport(uint32_t firstStep, int64_t steps, int fps, int count)
{
    const int64_t total = ExportFrames(steps, fps);
    // With at least as many frames as segments, no range below comes out empty, which the "- 1"
    // for the last frame relies on.
    if (count < 1 || count > total || firstStep < 1)
        return {};
    std::vector<ExportSegment> segments;
    for (int i = 0; i < count; ++i) {
        ExportSegment s;
        s.index = i;
        s.count = count;
        // Each range ends where the next begins, because both bounds come from the same
        // rounded-down formula. 10 frames in 3 segments start at 0, 3 and 6 and hold 3, 3 and 4
        // frames; the last bound is exactly the total.
        s.firstFrame = total * i / count;
        s.frames = total * (i + 1) / count - s.firstFrame;
        s.firstStep = firstStep + uint32_t(StepsBeforeFrame(s.firstFrame, fps));
        // Taken from the segment's last frame, not from the next segment's first, so no step is
        // drawn beyond what its own frames show.
        s.lastStep = firstStep + uint32_t(StepsBeforeFrame(s.firstFrame + s.frames - 1, fps));
        segments.push_back(s);
    }
    return segments;
}

std::string PartsFolder(const std::string& outputPath)
{
    return outputPath + ".parts";
}

std::string SegmentFileName(int index)
{
    return "segment-" + Index(index) + ".nut";
}

std::string SegmentRecordName(int index)
{
    return "segment-" + Index(index) + ".record";
}

void RemoveSegmentTemporaries(const std::string& folder, int index)
{
    RemoveStaleTemporaries((fs::path(folder) / SegmentFileName(index)).string());
    RemoveStaleTemporaries((fs::path(folder) / SegmentRecordName(index)).string());
}

// Reads in blocks of 64 KiB, so a large video is not held in memory. An empty file succeeds with 0
// bytes. After a read error the outputs cover only the part read, and the result is false.
bool FileChecksum(const std::string& path, uint64_t& bytes, uint32_t& crc)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> buffer(1 << 16);
    Crc32 checksum;
    bytes = 0;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        checksum.Add(std::span(buffer.data(), got));
        bytes += got;
    }
    // A read of 0 bytes means either the end or an error; the stream has to be asked before it is
    // closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    crc = checksum.Value();
    return !failed;
}

// The title must come first, but the other lines are looked up by name, so their order is free.
// The key has to be a single line, since ReadRecord splits at line breaks.
std::string SegmentRecordText(const std::string& exportKey, const ExportSegment& segment, uint64_t bytes, uint32_t crc)
{
    std::string text = std::string(kRecordTitle) + "\n";
    text += "export: " + exportKey + "\n";
    text += "segment: " + SegmentLine(segment) + "\n";
    text += "frames: " + FramesLine(segment) + "\n";
    text += "steps: " + StepsLine(segment) + "\n";
    text += "file: " + SegmentFileName(segment.index) + "\n";
    text += "bytes: " + std::to_string(bytes) + "\n";
    text += "crc32: " + Crc32Text(crc) + "\n";
    return text;
}

// Goes from the cheap tests to the costly one: presence, record text, and last the full read of
// the video. `why` is left as it was when the segment is done.
SegmentState CheckSegment(const std::string& folder, const std::string& exportKey, const ExportSegment& segment,
                          std::string& why)
{
    const fs::path record = fs::path(folder) / SegmentRecordName(segment.index);
    const fs::path file = fs::path(folder) / SegmentFileName(segment.index);
    std::error_code ignored;
    // A file whose existence cannot be determined counts as absent. When both are gone, the
    // missing file is the reason given.
    if (!fs::exists(record, ignored) || !fs::exists(file, ignored)) {
        why = fs::exists(file, ignored) ? "its record is missing" : "its file is missing";
        return SegmentState::Missing;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    if (!ReadRecord(record, entries)) {
        why = "its record cannot be read";
        return SegmentState::Damaged;
    }
    // Tested before the range, so that a record of another export is reported as such and not as
    // damage.
    if (Entry(entries, "export") != exportKey) {
        why = "its record belongs to another export (" + Entry(entries, "export") + ")";
        return SegmentState::OtherExport;
    }
    if (Entry(entries, "segment") != SegmentLine(segment) || Entry(entries, "frames") != FramesLine(segment) ||
        Entry(entries, "steps") != StepsLine(segment) || Entry(entries, "file") != SegmentFileName(segment.index)) {
        why = "its record is for another range";
        return SegmentState::Damaged;
    }
    uint64_t bytes = 0;
    uint32_t crc = 0;
    if (!FileChecksum(file.string(), bytes, crc)) {
        why = "its file cannot be read";
        return SegmentState::Damaged;
    }
    // Size and checksum come from the same read; comparing the size first gives a file that was
    // cut short the more telling message.
    if (Entry(entries, "bytes") != std::to_string(bytes)) {
        why = "its file has " + std::to_string(bytes) + " bytes, its record says " + Entry(entries, "bytes");
        return SegmentState::Damaged;
    }
    if (Entry(entries, "crc32") != Crc32Text(crc)) {
        why = "its file's checksum does not match its record";
        return SegmentState::Damaged;
    }
    return SegmentState::Done;
}

// Which foreign record is found first depends on the directory's order. Records that cannot be
// read are passed over here; CheckSegment reports those as damaged. A folder that is missing or
// cannot be listed gives an empty result.
std::string ForeignRecord(const std::string& folder, const std::string& exportKey)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        if (path.extension() != ".record" || path.filename().string().rfind("segment-", 0) != 0)
            continue;
        std::vector<std::pair<std::string, std::string>> entries;
        if (ReadRecord(path, entries) && Entry(entries, "export") != exportKey)
            return path.filename().string();
    }
    return {};
}

std::string ConcatList(const std::vector<ExportSegment>& segments, int fps)
{
    std::string text = "ffconcat version 1.0\n";
    for (const ExportSegment& s : segments) {
        char duration[64];
        // 100 frames at 25 per second give "4.000000000". The file names need no quoting, being
        // made of letters, digits, "-" and "." alone.
        std::snprintf(duration, sizeof duration, "%.9f", double(s.frames) / fps);
        text += "file " + SegmentFileName(s.index) + "\nduration " + duration + "\n";
    }
    return text;
}

std::string SegmentProgressLine(const ExportSegment& segment, int64_t framesDone)
{
    return kProgressPrefix + std::to_string(segment.index) + " of " + std::to_string(segment.count) + ": frame " +
           std::to_string(framesDone) + "/" + std::to_string(segment.frames);
}

// Takes the line without its line break. Both outputs may be changed even when the result is
// false.
bool ParseSegmentProgressLine(const std::string& line, int& index, int64_t& framesDone)
{
    if (line.rfind(kProgressPrefix, 0) != 0)
        return false;
    int count = 0;
    long long done = 0, total = 0;
    char end = 0;
    // The final %c catches anything after the total: exactly 4 conversions mean the line ended
    // there, while 5 mean trailing text and a refusal.
    if (std::sscanf(line.c_str() + std::strlen(kProgressPrefix), "%d of %d: frame %lld/%lld%c", &index, &count, &done,
                    &total, &end) != 4)
        return false;
    framesDone = done;
    return index >= 0 && done >= 0;
}

// The percentage counts all finished frames, while speed and time left rest on this run's frames,
// so segments kept from an earlier run do not inflate them. With 600 of 1000 frames done, 100 of
// them in this run's 10 seconds at 25 fps, it shows 60% and 0.4x, and 400 * 10 / 100 = 40 seconds
// left.
std::string SegmentedProgressText(int64_t framesDone, int64_t totalFrames, int segmentsDone, int segments,
                                  int running, int64_t framesThisRun, double seconds, int fps)
{
    const double share = totalFrames > 0 ? double(framesDone) / double(totalFrames) : 0.0;
    const double speed = seconds > 0.0 && fps > 0 ? double(framesThisRun) / fps / seconds : 0.0;
    char text[256];
    // The percentage is cut, not rounded, so 999 of 1000 frames still show 99%.
    std::snprintf(text, sizeof text, "%3d%%  frame %lld/%lld  segments %d/%d done, %d running  %.1fx real time",
                  int(share * 100.0), static_cast<long long>(framesDone), static_cast<long long>(totalFrames),
                  segmentsDone, segments, running, speed);
    std::string line = text;
    if (framesThisRun > 0 && seconds > 0.0)
        line += "  " + ClockText(double(totalFrames - framesDone) * seconds / double(framesThisRun)) + " left";
    return line;
}

std::string ShellQuoted(const std::string& word)
{
    // An empty word needs quotes too, or the shell would drop it.
    bool plain = !word.empty();
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+=:,@%", c)))
            plain = false;
    if (plain)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
