#pragma once
// A MIDI file's note-ons as timeline marks: each mapped note (on the chosen channel, or on any)
// becomes its event at the engine step nearest to the note's time, one text line a step in the
// timeline's own form ("1:23.480 white-flash"; notes of one step share a line, which the compiler
// places a step apart ending on it).
#include "analysis/KGL_MidiFile.h"

#include <string>
#include <vector>

struct NoteMapping {
    int note = 0;   // 0..127
    int event = 0;  // an event number 0..639
};

// "NOTE=EVENT": NOTE a MIDI note number, EVENT a name of the event table or a number; false with
// the reason otherwise.
bool ParseNoteMapping(const std::string& text, NoteMapping& mapping, std::string& error);

struct MidiImport {
    std::vector<std::string> lines;  // in time order, each "M:SS.mmm EVENT [EVENT...]"
    std::vector<double> times;       // each line's time, seconds on the step grid
    size_t notes = 0;                // the notes that became marks
};

// channel: 1..16, or 0 for every channel.
MidiImport ImportMidiNotes(const MidiFile& file, const std::vector<NoteMapping>& map, int channel);

// The timeline text with the imported lines put among its marks' lines in time order (after
// lines of the same time); false with the compiler's reason when the text, before or after,
// does not compile.
bool MergeIntoTimeline(const std::string& text, const MidiImport& import, std::string& merged, std::string& error);
// The same on a file, written whole or not at all.
bool ImportIntoTimelineFile(const std::string& path, const MidiImport& import, std::string& error);
