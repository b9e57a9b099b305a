/*
 * Standard MIDI bytes become a list of note starts in seconds. ReadMidi reads the header first,
 * since it gives the track count and the time unit, then hands each track's bytes to a
 * TrackReader, which appends notes and tempo changes, still in ticks, to the shared MidiFile. Only
 * when every track is in does Time sort both lists and work out the seconds, because a tempo
 * change in one track governs the notes of all. The first error ends the reading, with a message
 * saying what was wrong.
 */
#include "analysis/KGL_MidiFile.h"

#include "common/KGL_ByteReader.h"

#include <algorithm>
#include <cstdio>

namespace {

// A double holds whole numbers exactly up to 2^53, so ticks under this limit convert in Time
// without loss.
constexpr uint64_t kLatestTick = uint64_t(1) << 40;  // beyond any real song's length

// MIDI is big-endian; the product's reader is little-endian, so the bytes are put together here.
uint32_t Big(ByteReader& in, int bytes)
{
    // The end of the data is not tested here; callers ask in.Ok() once they have read their
    // fields. The bytes 00 00 01 E0 give 480.
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in.U8();
    return value;
}

std::string Hex(unsigned value)
{
    // The longest value passed in is the 16-bit time division, such as 0xE728: six characters and
    // the terminator fit.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value);
    return buffer;
}

// Reads the events of one track. The body is a span of its own, so positions in it start at 0;
// `offset` is where it begins in the file and is added back for error messages.
class TrackReader {
public:
    TrackReader(std::span<const uint8_t> body, size_t offset, int index, MidiFile& file)
        : in(body), offset(offset), index(index), file(file) {}

    bool Read(std::string& error)
    {
        // Deltas add up to an absolute tick. Status 0 means that no channel status is in force, as
        // at the track's start.
        uint64_t tick = 0;
        uint8_t status = 0;
        while (!ended) {
            if (in.AtEnd())
                return Fail(error, "the track ends without its end-of-track event");
            uint32_t delta = 0;
            if (!Number(delta, error))
                return false;
            tick += delta;
            if (tick > kLatestTick)
                return Fail(error, "the song runs beyond 2^40 ticks");
            eventAt = in.Tell();
            uint8_t first = in.U8();
            // A byte with its top bit set is a new status; otherwise it is already the first data
            // byte and the last channel status still holds (running status). After 90 3C 40, a
            // delta and then 3E 40 is another note-on, for key 62. A system status leaves its
            // following bytes to System.
            if (first & 0x80) {
                status = first;
                if (first < 0xF0)
                    first = in.U8();
            } else if (status == 0) {
                return Fail(error, "a data byte with no status before it");
            }
            if (status >= 0xF0) {
                if (!System(status, tick, error))
                    return false;
                status = 0;  // system and meta events end running status
                continue;
            }
            if (!Channel(status, first, tick, error))
                return false;
        }
        return true;
    }

private:
    bool Fail(std::string& error, const std::string& what) const
    {
        error = "track " + std::to_string(index + 1) + " at byte " + std::to_string(offset + eventAt) + ": " + what;
        return false;
    }

    // A variable-length quantity of at most four bytes.
    bool Number(uint32_t& value, std::string& error)
    {
        // Later errors in the same system event are reported at this position too, that of its
        // length.
        eventAt = in.Tell();
        value = 0;
        // Each byte gives seven bits, highest first, and a set top bit says another follows: 81 48
        // is 1 x 128 + 72 = 200. Four bytes reach at most 2^28 - 1.
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = in.U8();
            if (!in.Ok())
                return Fail(error, "the track ends inside a number");
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                return true;
        }
        return Fail(error, "a number longer than four bytes");
    }

    bool Data(uint8_t byte, std::string& error) const
    {
        // The end is tested before the value, since a byte read past the end means nothing.
        if (!in.Ok())
            return Fail(error, "the track ends inside an event");
        if (byte & 0x80)
            return Fail(error, "data byte " + Hex(byte) + " above 127");
        return true;
    }

    bool Channel(uint8_t status, uint8_t first, uint64_t tick, std::string& error)
    {
        if (!Data(first, error))
            return false;
        const int kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, other channel messages two.
        // Taking the wrong number would misread everything after it in the track.
        const bool oneByte = kind == 0xC0 || kind == 0xD0;
        const uint8_t second = oneByte ? 0 : in.U8();
        if (!oneByte && !Data(second, error))
            return false;
        // A note-on with velocity 0 is MIDI's other way to write a note-off, so it starts no note.
        // The seconds stay 0 until Time sets them; channels count from 1, so status 0x99 is
        // channel 10.
        if (kind == 0x90 && second > 0)
            file.notes.push_back({0.0, tick, index, (status & 0x0F) + 1, first, second});
        return true;
    }

    bool System(uint8_t status, uint64_t tick, std::string& error)
    {
        // Only meta events (FF) and system exclusive data (F0, F7) carry a length in a file; any
        // other system status is refused because its extent is not given.
        if (status != 0xFF && status != 0xF0 && status != 0xF7)
            return Fail(error, "status byte " + Hex(status) + " has no place in a file");
        const uint8_t type = status == 0xFF ? in.U8() : 0;
        uint32_t length = 0;
        if (!in.Ok())
            return Fail(error, "the track ends inside an event");
        if (!Number(length, error))
            return false;
        // The whole event is taken before its type is looked at, so types of no interest are
        // passed over by their length alone.
        const std::span<const uint8_t> data = in.Take(length);
        if (!in.Ok())
            return Fail(error, "an event of " + std::to_string(length) + " bytes runs past the track's end");
        if (status != 0xFF)
            return true;
        if (type == 0x2F)
            ended = true;
        if (type == 0x51) {
            if (length != 3)
                return Fail(error, "a tempo event of " + std::to_string(length) + " bytes, not 3");
            // Three big-endian bytes: 07 A1 20 is 500,000 microseconds a quarter note, or 120
            // beats a minute. Zero is refused, as time would stand still from there on.
            const uint32_t micros = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
            if (micros == 0)
                return Fail(error, "a tempo of 0 microseconds a quarter note");
            file.tempos.push_back({tick, micros});
        }
        return true;
    }

    ByteReader in;
    size_t offset;
    int index;
    MidiFile& file;
    size_t eventAt = 0;
    bool ended = false;
};

bool Header(ByteReader& in, MidiFile& file, std::string& error)
{
    char id[4] = {};
    if (!in.Bytes(id, 4) || std::string(id, 4) != "MThd") {
        error = "not a standard MIDI file (no MThd header)";
        return false;
    }
    const uint32_t length = Big(in, 4);
    file.format = int(Big(in, 2));
    file.tracks = int(Big(in, 2));
    const uint32_t division = Big(in, 2);
    // The three fields fill six bytes and a longer header is skipped to its stated end. The test
    // for less than 6 must come first, or the unsigned subtraction would wrap.
    if (!in.Ok() || length < 6 || !in.Skip(length - 6)) {
        error = "the header is cut short";
        return false;
    }
    if (file.format > 1) {
        error = "format " + std::to_string(file.format) + " (independent sequences) is not read; formats 0 and 1 are";
        return false;
    }
    if (file.tracks == 0 || (file.format == 0 && file.tracks != 1)) {
        error = "format " + std::to_string(file.format) + " with " + std::to_string(file.tracks) + " tracks";
        return false;
    }
    // With the top bit set, the high byte is a negative frame rate and the low byte the ticks per
    // frame: 0xE728 is -25 and 40, so 1000 ticks a second. A rate of 29 stands for 29.97, hence 30
    // / 1.001. Otherwise the value is ticks per quarter note.
    if (division & 0x8000) {
        const int frames = -static_cast<int8_t>(division >> 8);
        const int perFrame = int(division & 0xFF);
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || perFrame == 0) {
            error = "a time division of " + Hex(division) + " (no SMPTE rate)";
            return false;
        }
        file.smpteTicksPerSecond = (frames == 29 ? 30.0 / 1.001 : double(frames)) * perFrame;
        return true;
    }
    file.division = int(division);
    if (file.division == 0) {
        error = "a time division of 0 ticks a quarter note";
        return false;
    }
    return true;
}

// Seconds of every note from the tempo map (500,000 microseconds a quarter note until the first change).
void Time(MidiFile& file)
{
    // Tracks were appended one after another, so both lists are merged by tick here. The stable
    // sort keeps reading order at equal ticks, so the last of several tempos on one tick is the
    // one that holds.
    std::stable_sort(file.tempos.begin(), file.tempos.end(),
                     [](const MidiTempoChange& a, const MidiTempoChange& b) { return a.tick < b.tick; });
    std::stable_sort(file.notes.begin(), file.notes.end(),
                     [](const MidiNoteOn& a, const MidiNoteOn& b) { return a.tick < b.tick; });
    const bool smpte = file.smpteTicksPerSecond > 0.0;
    double secondsPerTick = smpte ? 1.0 / file.smpteTicksPerSecond : 0.5 / file.division;
    uint64_t at = 0;
    double seconds = 0.0;
    size_t next = 0;
    for (MidiNoteOn& note : file.notes) {
        // Each change first closes the stretch before it at the old rate, then sets the new one.
        // At 480 ticks a quarter, with a change to 250,000 at tick 960, that stretch lasts 1 s and
        // a note at tick 1440 falls at 1.25 s. Sorted notes let `next` run through the tempos
        // once; SMPTE ticks have a fixed length and ignore tempos.
        while (!smpte && next < file.tempos.size() && file.tempos[next].tick <= note.tick) {
            seconds += double(file.tempos[next].tick - at) * secondsPerTick;
            at = file.tempos[next].tick;
            secondsPerTick = file.tempos[next].microsPerQuarter / 1e6 / file.division;
            ++next;
        }
        note.seconds = seconds + double(note.tick - at) * secondsPerTick;
    }
}

} // namespace

bool ReadMidi(std::span<const uint8_t> bytes, MidiFile& file, std::string& error)
{
    file = MidiFile();
    ByteReader in(bytes);
    if (!Header(in, file, error))
        return false;
    // The count moves on only for track chunks, so foreign chunks between them use up no track
    // number.
    for (int track = 0; track < file.tracks;) {
        const size_t start = in.Tell();
        char id[4] = {};
        const bool whole = in.Bytes(id, 4);
        const uint32_t length = Big(in, 4);
        if (!whole || !in.Ok()) {
            error = "track " + std::to_string(track + 1) + " of " + std::to_string(file.tracks) + " is missing";
            return false;
        }
        // Checked before the take, so a TrackReader gets the full body its chunk header promised.
        if (length > in.Remaining()) {
            error = "track " + std::to_string(track + 1) + " at byte " + std::to_string(start) + " says " +
                    std::to_string(length) + " bytes but " + std::to_string(in.Remaining()) + " remain";
            return false;
        }
        const size_t bodyAt = in.Tell();
        const std::span<const uint8_t> body = in.Take(length);
        if (std::string(id, 4) != "MTrk")
            continue;  // a chunk of a kind this reader does not know is passed over, as the standard asks
        if (!TrackReader(body, bodyAt, track, file).Read(error))
            return false;
        ++track;
    }
    Time(file);
    return true;
}
