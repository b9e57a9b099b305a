#pragma once
// Standard MIDI files (formats 0 and 1) read through ByteReader: the header, every track's events
// with running status, the note-ons and the tempo map, and each note's time in seconds. A
// damaged file is refused with one line naming the problem and where it is.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct MidiNoteOn {
    double seconds = 0.0;
    uint64_t tick = 0;
    int track = 0;    // from 0
    int channel = 1;  // 1..16
    int note = 0;
    int velocity = 0; // 1..127 (a note-on of velocity 0 is a note-off and is not listed)
};

struct MidiTempoChange {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

struct MidiFile {
    int format = 0;
    int tracks = 0;
    int division = 0;  // ticks a quarter note (0 for SMPTE time)
    double smpteTicksPerSecond = 0.0;  // SMPTE time: frames a second (29.97 for drop frame) times ticks a frame
    std::vector<MidiTempoChange> tempos;  // in tick order
    std::vector<MidiNoteOn> notes;        // in time order, then in file order
};

// False with the problem ("track 2 at byte 41: a data byte with no status before it") when the
// bytes are not a whole standard MIDI file of format 0 or 1.
bool ReadMidi(std::span<const uint8_t> bytes, MidiFile& file, std::string& error);
