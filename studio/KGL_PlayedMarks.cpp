/*
 * Keeps the marks that play, taken from the text timeline or from edits, and lays them over the
 * script path in the file cache. The last good marks stay when a text fails to read or compile.
 * The tempo kept beside them turns bar.beat times into seconds, and one fixed at construction wins
 * over the text's and the edits'.
 */
#include "studio/KGL_PlayedMarks.h"

#include "common/KGL_File.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Production.h"
#include "engine/KGL_Timeline.h"
#include "studio/KGL_StudioMessages.h"

// A tempo of 0 or less means none is fixed: the text or an edit may then set it, with 4 beats a
// bar until one does.
PlayedMarks::PlayedMarks(std::string path, double fixedBeatsPerMinute)
    : timelinePath(std::move(path)), fixedTempo(fixedBeatsPerMinute > 0.0), beatsPerMinute(fixedBeatsPerMinute),
      tempo(fixedBeatsPerMinute, 4)
{
}

void PlayedMarks::CompileText(FileCache& files, StudioMessages& messages)
{
    if (timelinePath.empty())
        return;
    std::vector<std::string> faults;
    std::vector<uint8_t> text;
    if (const FileRead read = files.Read(timelinePath, text); !read) {
        faults.push_back(read.Refused() ? "kaplo: " + read.Problem(timelinePath)
                                        : "kaplo: cannot read the timeline " + timelinePath);
    } else {
        const TimelineResult result = CompileTimeline(std::string(text.begin(), text.end()));
        if (result.Ok() && result.marks.empty())
            faults.push_back(timelinePath + ": the timeline has no marks" +
                             (haveGoodMarks ? "; the last marks play on" : ""));
        // An empty text after a good one is most likely being written (truncated first).
        if (result.Ok() && !(result.marks.empty() && haveGoodMarks)) {
            goodMarks = EncodeMarks(result.marks);
            haveGoodMarks = true;
            if (!fixedTempo) {
                beatsPerMinute = result.clock.beatsPerMinute;
                tempo = result.clock.Tempo();
            }
        } else if (!result.Ok()) {
            faults.push_back(timelinePath + ": " + result.error);
        }
    }
    // Called even with an empty list, so the faults of an earlier compile do not linger.
    messages.SetTimelineFaults(faults);
    for (const std::string& fault : faults)
        messages.Report(fault);
    // Reached after a failed compile too, which puts the last good marks in place again.
    if (haveGoodMarks)
        files.Override(kScriptPath, goodMarks);
}

void PlayedMarks::KeepEdited(std::vector<uint8_t> marksFile, FileCache& files)
{
    // Taken without a check; a later text that fails falls back to these marks.
    goodMarks = std::move(marksFile);
    haveGoodMarks = true;
    files.Override(kScriptPath, goodMarks);
}

void PlayedMarks::KeepTempo(const TempoMap& edited)
{
    if (fixedTempo || !edited.Valid())
        return;
    tempo = edited;
    beatsPerMinute = edited.BeatsPerMinute();
}

bool PlayedMarks::SecondsOf(const MusicTime& time, double& seconds, std::string& error) const
{
    // Only bar.beat times need the tempo. On an error, seconds is left untouched.
    if (time.form != TimeForm::BarBeat) {
        seconds = time.seconds;
        return true;
    }
    if (beatsPerMinute <= 0.0) {
        error = "bar.beat needs a tempo: --bpm N or a tempo line in the text timeline";
        return false;
    }
    // With 4 beats a bar, beat 4 passes and beat 5 is refused.
    if (time.beat > tempo.BeatsPerBar()) {
        error = "a bar has " + std::to_string(tempo.BeatsPerBar()) + " beats";
        return false;
    }
    seconds = tempo.SecondsOf({time.bar, time.beat, time.sixteenth});
    return true;
}
