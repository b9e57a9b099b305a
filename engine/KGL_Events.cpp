/*
 * Turns a marks file into a fixed table of marks and plays it against the music position. Load
 * takes its marks from the held list or from the file through ParseMarks, and Store copies them
 * into the table and rewinds it. Poll then moves nextMark forward and raises flags, which stay up
 * until Clear or Reset lowers them. Store writes just the entries it is given and leaves the flags
 * alone, so Reset has to come before Load.
 */
#include "engine/KGL_Events.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_File.h"
#include "common/KGL_Messages.h"

#include <algorithm>
#include <cstring>

std::string EventRangeText()
{
    return "0.." + std::to_string(kEventCount - 1);
}

MarksFileContents ParseMarks(std::span<const uint8_t> bytes)
{
    MarksFileContents contents;
    // For 5130 bytes this gives 641 whole records, of which 640 are readable, 1 lies beyond
    // capacity and 2 bytes trail.
    const size_t records = bytes.size() / kMarkRecordSize;
    const size_t readable = std::min(records, static_cast<size_t>(kMarkCapacity));
    contents.recordsBeyondCapacity = records - readable;
    contents.trailingBytes = bytes.size() % kMarkRecordSize;
    ByteReader reader(bytes);
    for (size_t i = 0; i < readable; ++i) {
        Mark mark;
        mark.time = reader.U32();
        mark.event = reader.I32();
        // Both fields are already read here, so skipping the mark leaves the reader at the start
        // of the next record.
        if (!IsEventNumber(mark.event)) {
            if (contents.eventsOutOfRange++ == 0) {
                contents.firstOutOfRangeRecord = i;
                contents.firstOutOfRangeEvent = mark.event;
            }
            continue;
        }
        contents.marks.push_back(mark);
    }
    return contents;
}

void Events::Reset()
{
    std::fill(std::begin(markTime), std::end(markTime), 0u);
    std::fill(std::begin(markEvent), std::end(markEvent), -1);
    std::memset(EventFlags, 0, sizeof EventFlags);
    nextMark = 0;
    markCount = 0;
    lastFiredEvent = -1;
    lastPolledPosition = 0;
}

namespace {
void WarnAboutLeftOutMarks(const char* path, const MarksFileContents& contents)
{
    if (contents.recordsBeyondCapacity > 0)
        Warn("%s: %zu marks beyond the first %d ignored", path, contents.recordsBeyondCapacity,
             kMarkCapacity);
    if (contents.eventsOutOfRange > 0)
        Warn("%s: %zu marks with an event number outside %s skipped (the first is record %zu)",
             path, contents.eventsOutOfRange, EventRangeText().c_str(), contents.firstOutOfRangeRecord);
}
} // namespace

void Events::HoldMarks(std::vector<Mark> marks)
{
    heldMarks = std::move(marks);
    holdsMarks = true;
}

void Events::Load(const char* path, FileCache* files)
{
    if (holdsMarks) {
        Store(heldMarks);
        return;
    }
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(path, bytes, files); !read) {
        ShowMessage(read.Refused() ? read.Problem(path).c_str() : "ScriptMarks File Not Founde.",
                    "FATAL Demoengine ERROR");
        // The table is not touched on a failed read, so after a Reset the timeline stays empty and
        // Poll answers 0.
        return;
    }
    const MarksFileContents contents = ParseMarks(bytes);
    WarnAboutLeftOutMarks(path, contents);
    Store(contents.marks);
}

void Events::Store(std::span<const Mark> marks)
{
    // Held marks do not pass through ParseMarks, so the capacity is enforced again here to keep
    // the copy inside the arrays.
    const size_t count = std::min(marks.size(), static_cast<size_t>(kMarkCapacity));
    for (size_t i = 0; i < count; ++i) {
        markTime[i] = marks[i].time;
        markEvent[i] = marks[i].event;
    }
    markCount = static_cast<int>(count);
    nextMark = 0;
}

uint8_t Events::Poll(uint32_t position)
{
    lastPolledPosition = position;
    lastFiredEvent = -1;
    if (nextMark >= markCount)
        return 0;
    // Only the next mark is compared: two marks at time 100 need two polls above 100, and an early
    // time placed after a later one waits its turn.
    if (position <= markTime[nextMark])
        return 0;
    const int32_t event = markEvent[nextMark];
    // A held mark may carry a number without a flag; it still uses up its turn and answers 1, but
    // raises nothing.
    if (IsEventNumber(event))
        EventFlags[event] = 1;
    lastFiredEvent = event;
    ++nextMark;
    return 1;
}

uint8_t Events::IsRaised(int event) const
{
    return IsEventNumber(event) ? EventFlags[event] : 0;
}

void Events::Clear(int event)
{
    if (IsEventNumber(event))
        EventFlags[event] = 0;
}
