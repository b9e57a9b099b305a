#pragma once
// authoring/: editing the timeline: the document, the mark editor, snapping and saving, as pure logic.
// The marks an author edits in the studio, kept as the text timeline they come from. Every
// edit changes only the lines whose marks it changes (comments, blank lines and the other
// lines stay as written) and the marks are what the timeline compiler makes of the text, so
// the saved text, the saved marks file and what plays are one and the same. Positions handed in
// and answered are written times (byte positions of the decoded music on the 40 ms step grid, the
// step the mark fires on); Marks() holds the stored positions, one byte before (MarkPosition).
// Marks that share a time are scheduled by the compiler, a step apart.
//
// Every edit is one undo step (a record take gathers its taps into one); undo and redo are
// unbounded and answer the position the play head returns to.
#include "engine/KGL_Events.h"
#include "engine/KGL_Timeline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What an edit did: on success the index of the mark it placed (-1 for a delete) and the
// position to show; otherwise the reason, and the document is as it was.
struct TimelineEdit {
    bool ok = false;
    std::string error;
    int index = -1;
    uint32_t position = 0;
    std::vector<int> placed;  // Rewrite: the indices of the marks it added, in time order
};

class TimelineDoc {
public:
    TimelineDoc() = default;
    virtual ~TimelineDoc() = default;

    // The document of a text timeline; false with the compiler's error when it does not compile.
    bool OpenText(const std::string& text, std::string& error);
    // The document of a marks file with no text behind it: the marks written out as a new text
    // (a tempo line, then one line per time) that compiles back to exactly these marks, or else to
    // marks firing on the same steps (marks stored at their time's own position, as an older
    // compiler wrote them); false when neither can be (a position off the frames, or out of order).
    bool OpenMarks(std::span<const Mark> marks, double beatsPerMinute, std::string& error);

    const std::vector<Mark>& Marks() const { return compiled.marks; }
    int MarkCount() const { return static_cast<int>(compiled.marks.size()); }
    // The tempo, meter and music format the text sets.
    const TimelineClock& Clock() const { return compiled.clock; }
    // The text as it would be saved.
    std::string Text() const;
    // The marks file as it would be saved.
    std::vector<uint8_t> MarksFile() const;

    // A mark for `event` (0..kEventCount - 1) at `position`, rounded to the nearest step; a new line in time
    // order, after the lines already at that time.
    TimelineEdit Add(uint32_t position, int event);
    // The mark at `index` (as Marks() orders them) to `position`, rounded to the nearest step.
    TimelineEdit Move(int index, uint32_t position);
    TimelineEdit Delete(int index);
    // One undo step that takes out the marks at `removed` (indices as Marks() orders them) and
    // adds `added` (written positions, rounded to the nearest step): a cut, a paste, a shift of several
    // marks. The position to show is the first added mark's, else the first removed one's.
    TimelineEdit Rewrite(std::vector<int> removed, std::vector<Mark> added);
    // The whole text replaced by `text` (a header rewritten, say) as one undo step, which returns
    // the play head to `at`; refused with the compiler's error when it does not compile.
    TimelineEdit Rewrite(const std::string& text, uint32_t at);

    // Between these two, every Add is part of one undo step (a record take).
    void BeginTake();
    void EndTake();
    bool InTake() const { return takeOpen; }

    // Back one edit (or forward again); the position the edit was at, nothing when there is none.
    // Either ends a take, so the taps after it are an undo step of their own.
    std::optional<uint32_t> Undo();
    std::optional<uint32_t> Redo();
    bool CanUndo() const { return !undoSteps.empty(); }
    bool CanRedo() const { return !redoSteps.empty(); }

    // True while the text differs from the one last opened or saved.
    bool Modified() const { return Text() != savedText; }
    void MarkSaved() { savedText = Text(); }

    // The last mark a play head at `position` has fired (its time is below it); -1 when none.
    int MarkBefore(uint32_t position) const;
    // "INDEX m:ss.mmm BAR.BEAT NAME" of one mark (the event's number when it has no name); the
    // bar.beat at the given tempo, "-" without one.
    std::string ListLine(int index, double beatsPerMinute, int beatsPerBar) const;
    // The same with bar.beat through a tempo map.
    std::string ListLine(int index, const TempoMap& tempo) const;

private:
    struct HistoryStep {
        std::vector<std::string> before, after;
        uint32_t undoAt = 0, redoAt = 0;
    };

    bool Load(std::vector<std::string> text, bool endsWithNewline, std::string& error);
    // Compiles `text` and makes it the document, one undo step from the current one.
    TimelineEdit Commit(std::vector<std::string> text, uint32_t undoAt, uint32_t redoAt, int placedLine);
    bool InRange(int index) const { return index >= 0 && index < MarkCount(); }
    uint32_t OnStepGrid(uint32_t position) const;
    std::string Joined(const std::vector<std::string>& text) const;

    std::vector<std::string> lines;
    bool finalNewline = true;
    TimelineResult compiled;
    std::vector<HistoryStep> undoSteps, redoSteps;
    bool takeOpen = false;
    bool takeHasStep = false;
    std::string savedText;
};

// The event number of a word: an event table name or a number 0..kEventCount - 1; -1 for anything else.
int EventOfWord(const std::string& word);

// The marks of the text timeline at path; false with "PATH: reason" when it cannot be read or
// does not compile.
bool CompileTimelineFile(const std::string& path, std::vector<Mark>& marks, std::string& error);
