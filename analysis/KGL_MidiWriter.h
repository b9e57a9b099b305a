#pragma once
// Standard MIDI files written from events, for the tests and the fuzz seeds: the chunks, the
// variable-length delta times and, when asked, running status (a repeated status byte left out).
#include <cstdint>
#include <vector>

struct MidiWriteEvent {
    uint32_t tick = 0;
    std::vector<uint8_t> bytes;  // a channel message (status first) or a meta event (0xFF TYPE, then its data)
};

struct MidiWriteTrack {
    std::vector<MidiWriteEvent> events;  // in tick order; the end-of-track meta event is added
};

struct MidiWriteSong {
    int format = 1;
    int division = 480;  // ticks a quarter note
    std::vector<MidiWriteTrack> tracks;
};

MidiWriteEvent MidiNoteOn(uint32_t tick, int channel, int note, int velocity);
MidiWriteEvent MidiNoteOff(uint32_t tick, int channel, int note);
// A tempo meta event: microseconds a quarter note of the given beats a minute.
MidiWriteEvent MidiTempo(uint32_t tick, double beatsPerMinute);
MidiWriteEvent MidiProgram(uint32_t tick, int channel, int program);
MidiWriteEvent MidiTimeSignature(uint32_t tick, int beatsPerBar);

// The file's bytes; with runningStatus a channel message whose status equals the one before leaves it out.
std::vector<uint8_t> WriteMidi(const MidiWriteSong& song, bool runningStatus);
// A variable-length quantity as MIDI writes it (7 bits a byte, most significant first).
void AppendMidiNumber(std::vector<uint8_t>& out, uint32_t value);
