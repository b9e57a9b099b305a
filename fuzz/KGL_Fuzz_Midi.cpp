// Fuzz target: the MIDI file reader and the import of its notes as marks. A refused file has one
// line naming its problem; a read one has its notes in time order, each at a time a step can hold,
// and every mapped note becomes a mark.
#include "fuzz/KGL_FuzzTarget.h"

#include "analysis/KGL_MidiFile.h"
#include "analysis/KGL_MidiImport.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiFile file;
    std::string error;
    if (!ReadMidi(std::span<const uint8_t>(data, size), file, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    for (size_t i = 0; i < file.notes.size(); ++i) {
        const MidiNoteOn& note = file.notes[i];
        if (!std::isfinite(note.seconds) || note.seconds < 0.0 || note.channel < 1 || note.channel > 16 ||
            note.note < 0 || note.note > 127 || note.velocity < 1 || note.velocity > 127)
            std::abort();
        if (i > 0 && note.seconds < file.notes[i - 1].seconds)
            std::abort();
    }
    static const std::vector<NoteMapping> everyNote = [] {
        std::vector<NoteMapping> map;
        for (int note = 0; note < 128; ++note)
            map.push_back({note, note * 5});
        return map;
    }();
    const MidiImport import = ImportMidiNotes(file, everyNote, 0);
    if (import.notes != file.notes.size() || import.lines.size() != import.times.size())
        std::abort();
    return 0;
}
