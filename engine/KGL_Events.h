#pragma once
// The timeline: the ScriptMarks (music position, event number) read from the marks
// file, and one EventFlags byte per event number. Each engine step hands the music
// position to Poll, which fires at most the next mark in file order.
#include "common/KGL_File.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One record of a marks file: 8 bytes, little-endian.
struct Mark {
    uint32_t time = 0;   // music position (bytes of decoded 16-bit PCM) at which it fires
    int32_t event = 0;   // event number, 0..kEventCount - 1
};

constexpr size_t kMarkRecordSize = 8;
constexpr int kMarkCapacity = 640;
// The event numbers are 0..kEventCount - 1: one flag each.
constexpr int kEventCount = 640;
// True for an event number that has a flag.
constexpr bool IsEventNumber(int64_t event) { return event >= 0 && event < kEventCount; }
// "0..639": the event numbers as messages name them.
std::string EventRangeText();

// What a marks file holds once read the way the timeline reads it.
struct MarksFileContents {
    std::vector<Mark> marks;         // the kept marks in file order (at most kMarkCapacity)
    size_t recordsBeyondCapacity = 0;  // whole records after the first kMarkCapacity, ignored
    size_t eventsOutOfRange = 0;       // records among the first kMarkCapacity skipped for their event
    size_t firstOutOfRangeRecord = 0;  // index in the file of the first such record
    int32_t firstOutOfRangeEvent = 0;  // and its event number
    size_t trailingBytes = 0;          // a last piece shorter than a record, ignored
};

// Reads marks from the bytes of a marks file; never fails, the counters say what was left out.
MarksFileContents ParseMarks(std::span<const uint8_t> bytes);

class Events {
public:
    Events() { Reset(); }
    virtual ~Events() = default;

    // Every mark cleared (time 0, event -1), every flag down, no marks.
    void Reset();
    // Reads the marks file at path; the caller resets first. A missing file shows the
    // "ScriptMarks File Not Founde." message and leaves the timeline without marks.
    // With held marks, those are taken instead and no file is read.
    void Load(const char* path, FileCache* files = nullptr);
    // Every later Load takes these marks in place of the file's (a text timeline played in
    // place of the marks file); they outlast Reset.
    void HoldMarks(std::vector<Mark> marks);
    // Fires the next mark when position is strictly above its time: raises its event's
    // flag and answers 1; otherwise (or when every mark has fired) answers 0.
    uint8_t Poll(uint32_t position);
    // The flag of one event number; 0 for a number outside 0..kEventCount - 1.
    uint8_t IsRaised(int event) const;
    // Lowers the flag of one event number; a number outside 0..kEventCount - 1 changes nothing.
    void Clear(int event);

    // The event of the mark the last Poll fired, -1 when it fired none; and the position it was handed.
    int32_t LastFiredEvent() const { return lastFiredEvent; }
    uint32_t LastPolledPosition() const { return lastPolledPosition; }

    int MarkCount() const { return markCount; }
    int NextMark() const { return nextMark; }
    uint32_t MarkTime(int index) const { return InTable(index) ? markTime[index] : 0; }
    int32_t MarkEvent(int index) const { return InTable(index) ? markEvent[index] : -1; }

private:
    static bool InTable(int index) { return index >= 0 && index < kMarkCapacity; }
    void Store(std::span<const Mark> marks);

    int nextMark = 0;
    uint32_t markTime[kMarkCapacity];
    int32_t markEvent[kMarkCapacity];
    uint8_t EventFlags[kEventCount];
    int markCount = 0;
    std::vector<Mark> heldMarks;
    bool holdsMarks = false;
    int32_t lastFiredEvent = -1;
    uint32_t lastPolledPosition = 0;
};
