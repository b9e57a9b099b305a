/*
 * Serialises lists of timed events into the bytes of a standard MIDI file. The event makers
 * produce raw message bytes, TrackBody turns a track's absolute ticks into deltas, and WriteMidi
 * wraps the header and each track as chunks. A chunk's length precedes its data, so each body is
 * built whole before it is appended. Values are masked to their field's width, not checked.
 */
#include "analysis/KGL_MidiWriter.h"

#include <cmath>

namespace {

// Writes the low `bytes` bytes, highest first: 480 in two bytes is 01 E0.
void AppendBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// type must point to at least four characters; exactly four are copied.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), type, type + 4);
    AppendBig(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

bool IsChannelMessage(const std::vector<uint8_t>& bytes)
{
    return !bytes.empty() && bytes[0] >= 0x80 && bytes[0] < 0xF0;
}

std::vector<uint8_t> TrackBody(const MidiWriteTrack& track, bool runningStatus)
{
    std::vector<uint8_t> body;
    uint32_t tick = 0;
    uint8_t status = 0;
    for (const MidiWriteEvent& event : track.events) {
        // An event earlier than the one before gets delta 0 and leaves tick alone, which keeps the
        // unsigned subtraction from wrapping: ticks 100, 90, 120 give deltas 100, 0, 20.
        AppendMidiNumber(body, event.tick >= tick ? event.tick - tick : 0);
        tick = event.tick > tick ? event.tick : tick;
        size_t first = 0;
        if (IsChannelMessage(event.bytes)) {
            if (runningStatus && event.bytes[0] == status)
                first = 1;
            status = event.bytes[0];
        } else {
            status = 0;  // a meta or system event cancels running status
        }
        // A meta event's length is inserted between its type and data, so callers leave it out: a
        // tempo event becomes FF 51 03 and its three data bytes.
        if (!event.bytes.empty() && event.bytes[0] == 0xFF && event.bytes.size() >= 2) {
            body.push_back(0xFF);
            body.push_back(event.bytes[1]);
            AppendMidiNumber(body, static_cast<uint32_t>(event.bytes.size() - 2));
            first = 2;
        }
        body.insert(body.end(), event.bytes.begin() + static_cast<std::ptrdiff_t>(first), event.bytes.end());
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    body.insert(body.end(), end, end + 4);
    return body;
}

} // namespace

// Groups are collected lowest first and written in reverse, with the top bit set on all but the
// last byte. 200 becomes 81 48, and the do loop gives 0 its single byte 00.
void AppendMidiNumber(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value && count < 5);
    while (count-- > 0)
        out.push_back(static_cast<uint8_t>(groups[count] | (count ? 0x80 : 0)));
}

// channel counts from 0 here, not from 1 as in the reader's notes: 9 gives status 0x99, and 16
// wraps to 0.
MidiWriteEvent MidiNoteOn(uint32_t tick, int channel, int note, int velocity)
{
    return {tick, {static_cast<uint8_t>(0x90 | (channel & 15)), static_cast<uint8_t>(note & 127),
                   static_cast<uint8_t>(velocity & 127)}};
}

MidiWriteEvent MidiNoteOff(uint32_t tick, int channel, int note)
{
    return {tick, {static_cast<uint8_t>(0x80 | (channel & 15)), static_cast<uint8_t>(note & 127), 64}};
}

MidiWriteEvent MidiTempo(uint32_t tick, double beatsPerMinute)
{
    const auto micros = static_cast<uint32_t>(std::lround(60000000.0 / beatsPerMinute));
    return {tick, {0xFF, 0x51, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                   static_cast<uint8_t>(micros)}};
}

MidiWriteEvent MidiProgram(uint32_t tick, int channel, int program)
{
    return {tick, {static_cast<uint8_t>(0xC0 | (channel & 15)), static_cast<uint8_t>(program & 127)}};
}

// The denominator is stored as a power of two, so the 2 means quarter-note beats.
MidiWriteEvent MidiTimeSignature(uint32_t tick, int beatsPerBar)
{
    return {tick, {0xFF, 0x58, static_cast<uint8_t>(beatsPerBar), 2, 24, 8}};
}

std::vector<uint8_t> WriteMidi(const MidiWriteSong& song, bool runningStatus)
{
    std::vector<uint8_t> header;
    AppendBig(header, static_cast<uint32_t>(song.format), 2);
    AppendBig(header, static_cast<uint32_t>(song.tracks.size()), 2);
    AppendBig(header, static_cast<uint32_t>(song.division) & 0xFFFF, 2);
    std::vector<uint8_t> out;
    AppendChunk(out, "MThd", header);
    for (const MidiWriteTrack& track : song.tracks)
        AppendChunk(out, "MTrk", TrackBody(track, runningStatus));
    return out;
}
