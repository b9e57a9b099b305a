/*
 * Turns a line of text or a key press into one studio command and returns its answer as text.
 * ParseControlLine splits the line, finds the row of kCommands with that name and lets the row's
 * reader check the words and fill a ControlCommand; RunCommand then checks that the command may
 * run and calls the row's handler. Readers touch only the ControlCommand and handlers do the work
 * on the Studio, so a refused line changes nothing. RunKeyBindings builds the same lines from the
 * bindings in the table, so a key and a typed command take one path. The help texts come from that
 * table too.
 */
#include "studio/KGL_StudioCommands.h"

#include "common/KGL_Number.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_Input.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"
#include "run/KGL_RunSong.h"
#include "studio/KGL_Studio.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
// Product key codes of the default bindings (platform/KGL_Input.h).
enum Key : int {
    // The values index the press counters in RunKeyBindings, so each must be a valid index there.
    // Zero cannot be used for a key: a binding whose key is 0 ends a row's list.
    kBackspace = 8, kEscape = 27, kSpace = 32, kPageUp = 33, kPageDown = 34, kHome = 36, kLeft = 37, kUp = 38,
    kRight = 39, kDown = 40, kZero = '0', kF1 = 112, kF2 = 113, kF3 = 114, kF5 = 116, kF6 = 117, kF12 = 123,
    kKeypadPlus = 107, kKeypadMinus = 109, kEquals = 187, kMinus = 189, kPeriod = 190, kOpenBracket = 219,
    kCloseBracket = 221, kTab = 9, kInsert = 45, kDelete = 46, kF4 = 115, kG = 'G', kM = 'M', kR = 'R', kT = 'T', kS = 'S', kY = 'Y',
    kZ = 'Z', kX = 'X', kC = 'C', kV = 'V', kP = 'P',
};
// The two modifiers are joined with | in the table, and the result picks the first index of
// chordPresses, so a chord matches only its exact set of modifiers.
constexpr int kCtrl = kModifierCtrl;
constexpr int kShift = kModifierShift;
constexpr int64_t kMostMarks = 100000000;  // beyond any index or move a timeline can hold

std::string Ok()
{
    return "ok";
}

// ---- readers of the words after a name ----

std::string NoWords(ControlCommand& c, std::string_view)
{
    // Like every reader here, this returns an empty string for accepted words and otherwise the
    // reason without the command's name. ParseControlLine puts the name in front, so "pause now"
    // gives "pause takes no argument".
    return c.words.empty() ? "" : "takes no argument";
}

// One word among `choices` ("a|b|c").
std::string OneOf(ControlCommand& c, const std::string& choices)
{
    if (c.words.empty())
        return "needs " + choices;
    if (c.words.size() > 1)
        return "takes one argument";
    const std::string word = c.words[0];
    // Walks the alternatives between the bars. For "on|off" the first pass has start 0 and bar 2,
    // the second start 3 and bar 6; then start becomes 7, past the size of 6, and the loop ends.
    for (size_t start = 0; start <= choices.size();) {
        size_t bar = choices.find('|', start);
        bar = bar == std::string::npos ? choices.size() : bar;
        // The whole alternative is compared with the whole word, so "o" does not pass for "on" or
        // "off".
        if (choices.compare(start, bar - start, word) == 0 && !word.empty()) {
            c.choice = word;
            return "";
        }
        start = bar + 1;
    }
    return "wants " + choices + ", not " + Quoted(word);
}

std::string SeekWords(ControlCommand& c, std::string_view)
{
    if (c.words.empty())
        return "needs SECONDS, M:SS.mmm, bar B.b, +S or -S";
    // The only two-word form is "bar B.b"; with any other first word a second word is an extra
    // argument.
    if (c.words.size() > 2 || (c.words.size() == 2 && c.words[0] != "bar"))
        return "takes one argument";
    return ReadMusicTime(c.words, true, c.time);
}

std::string IndexWord(const std::string& word, int& index)
{
    // Parsed in 64 bits against kMostMarks, which fits an int, so the cast below loses nothing.
    // `index` is written only when the word is accepted. Whether a mark with that index exists is
    // not checked here, since a reader does not see the timeline.
    int64_t value = 0;
    if (!ParseWhole(word, kMostMarks, value))
        return "wants a mark's index as marks lists it, not " + Quoted(word);
    index = static_cast<int>(value);
    return "";
}

std::string AmountWord(const std::string& word, int& amount)
{
    // Same limit as IndexWord, but in both directions, so the cast to int holds for negative
    // amounts too.
    int64_t value = 0;
    if (!ParseSignedWhole(word, kMostMarks, value))
        return "wants +N or -N, not " + Quoted(word);
    amount = static_cast<int>(value);
    return "";
}

// A time among the words from `at`: one word, or "bar B.b[.s]" (two); `used` tells how many.
std::string TimeAmong(const std::vector<std::string>& words, size_t at, MusicTime& time, size_t& used)
{
    // `used` is set before anything can fail, so a caller may count words with it even when an
    // error comes back. In "add bar 3.1 kick" with `at` 1 it is 2, and the event is then expected
    // at index 3.
    used = at < words.size() && words[at] == "bar" ? 2 : 1;
    if (at + used > words.size())
        return "needs a time";
    // The iterator pair copies just the words of the time. The check above keeps its end within
    // the vector.
    return ReadMusicTime({words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + used)}, false,
                         time);
}

// "A..B": two marks' indices.
bool IndexRange(const std::string& word, int& first, int& last)
{
    // For "3..7" the dots are at 1, so the parts are "3" and "7". The order of the two is not
    // checked: "7..3" is accepted with first 7 and last 3.
    const size_t dots = word.find("..");
    int64_t a = 0, b = 0;
    if (dots == std::string::npos || !ParseWhole(std::string_view(word).substr(0, dots), kMostMarks, a) ||
        !ParseWhole(std::string_view(word).substr(dots + 2), kMostMarks, b))
        return false;
    // Written only once both parts have parsed. MarkWords relies on this, because it tries the
    // same word as a single index after a failure here.
    first = static_cast<int>(a);
    last = static_cast<int>(b);
    return true;
}

// `mark VERB ...`: the verbs and what each takes.
std::string MarkWords(ControlCommand& c, std::string_view)
{
    static const std::string kVerbs = "next|prev|add|insert|move|delete|select|step|beat|bar";
    if (c.words.empty())
        return "needs " + kVerbs;
    const std::string verb = c.words[0];
    const size_t count = c.words.size();
    // The choice starts as the verb, and some select forms replace it below. RunMark picks its
    // action by this string alone, so a new form needs a matching branch there.
    c.choice = verb;
    if (verb == "next" || verb == "prev" || verb == "insert")
        return count == 1 ? "" : verb + " takes no argument";
    size_t used = 0;
    if (verb == "add") {
        const std::string error = TimeAmong(c.words, 1, c.time, used);
        // Verb, time and event must account for every word: "add 12.5 kick" gives 1 + 1 + 1 = 3
        // and "add bar 3.1 kick" gives 1 + 2 + 1 = 4. This test comes before the time's own error,
        // so a wrong number of words answers with the usage and not with a complaint about the
        // time.
        if (count < 3 || 1 + used + 1 != count)
            return "add needs TIME EVENT (TIME: seconds, M:SS.mmm or bar B.b[.s])";
        // Stored even when the time was refused. That does no harm, as ParseControlLine drops the
        // half-filled command when a reader returns an error.
        c.event = c.words.back();
        return error;
    }
    if (verb == "move") {
        if (count < 3)
            return "move needs INDEX TIME (TIME: seconds, M:SS.mmm or bar B.b[.s])";
        const std::string error = IndexWord(c.words[1], c.index);
        if (!error.empty())
            return error;
        const std::string timeError = TimeAmong(c.words, 2, c.time, used);
        // Checked in the order index, word count, time. "move 4 bar 3.1" uses 2 + 2 = 4 words and
        // passes; "move 4 10 20" uses 2 + 1 of its 4 and gets the usage.
        return 2 + used == count ? timeError : "move needs INDEX TIME (TIME: seconds, M:SS.mmm or bar B.b[.s])";
    }
    if (verb == "delete") {
        if (count > 2)
            return "delete takes one INDEX (none: the selection)";
        // Without an INDEX c.index keeps the value a new ControlCommand has, and the handler
        // passes that on to mean the selection. The same holds for step, beat and bar.
        return count == 2 ? IndexWord(c.words[1], c.index) : "";
    }
    if (verb == "select") {
        const std::string usage = "select needs INDEX, A..B, add INDEX, none, next or prev";
        // Tested before the count below, because this is the one select form with three words.
        if (count == 3 && c.words[1] == "add") {
            c.choice = "select-add";
            return IndexWord(c.words[2], c.index);
        }
        if (count != 2)
            return usage;
        if (c.words[1] == "none") {
            c.choice = "select-none";
            return "";
        }
        // A range is tried before a single index, since IndexWord would refuse the dots with a
        // message about one index.
        if (IndexRange(c.words[1], c.index, c.last)) {
            c.choice = "select-range";
            return "";
        }
        // The amount tells RunMark's SelectMark call which form was given: 1 or -1 for next or
        // prev, 0 for an index. With next and prev c.index stays untouched.
        c.amount = c.words[1] == "next" ? 1 : c.words[1] == "prev" ? -1 : 0;
        return c.amount != 0 ? "" : IndexWord(c.words[1], c.index);
    }
    if (verb == "step" || verb == "beat" || verb == "bar") {
        if (count < 2 || count > 3)
            return verb + " needs [INDEX] +N|-N";
        // The amount is the last word and the optional index stands before it: "beat 4 -1" sets
        // index 4 and amount -1, while "beat -1" sets only the amount.
        const std::string error = count == 3 ? IndexWord(c.words[1], c.index) : "";
        return error.empty() ? AmountWord(c.words.back(), c.amount) : error;
    }
    return "wants " + kVerbs + ", not " + Quoted(verb);
}

// `snap 1|2|4|off|cycle` or `snap peak on|off|toggle`.
std::string SnapWords(ControlCommand& c, std::string_view rest)
{
    if (!c.words.empty() && c.words[0] == "peak") {
        if (c.words.size() != 2)
            return "peak needs on, off or toggle";
        // "peak" is taken off so that OneOf sees a single word. After "snap peak on" the choice is
        // "on" and the event is "peak", the mark by which RunSnap tells this from a plain snap
        // choice.
        c.words.erase(c.words.begin());
        const std::string error = OneOf(c, "on|off|toggle");
        c.event = "peak";
        return error.empty() ? "" : "peak " + error;
    }
    (void)rest;
    return OneOf(c, "1|2|4|onset|off|cycle");
}

std::string ClipWords(ControlCommand& c, std::string_view)
{
    return OneOf(c, "cut|copy|paste");
}

std::string ToggleWords(ControlCommand& c, std::string_view)
{
    return OneOf(c, "on|off|toggle");
}

// `tap EVENT` or `tap key N` (a record key).
std::string TapWords(ControlCommand& c, std::string_view)
{
    // Only "key" followed by a second word is a record key. It leaves c.event empty, which is how
    // RunTap tells a key from an event; a lone "key" is taken as an event's name.
    if (c.words.size() == 2 && c.words[0] == "key") {
        int64_t key = 0;
        // ParseWhole is given the upper limit 9, so only 0 is left to refuse by hand.
        if (!ParseWhole(c.words[1], 9, key) || key < 1)
            return "a record key is 1 to 9, not " + Quoted(c.words[1]);
        c.index = static_cast<int>(key);
        return "";
    }
    if (c.words.size() != 1)
        return "needs EVENT (a name or a number) or key N";
    c.event = c.words[0];
    return "";
}

// `record on|off|toggle` or `record bind N EVENT`.
std::string RecordWords(ControlCommand& c, std::string_view rest)
{
    // Anything but bind goes to ToggleWords, so the choice reaching RunRecord is "bind", "on",
    // "off" or "toggle".
    if (c.words.empty() || c.words[0] != "bind")
        return ToggleWords(c, rest);
    c.choice = "bind";
    if (c.words.size() != 3)
        return "bind needs KEY EVENT";
    int64_t key = 0;
    if (!ParseWhole(c.words[1], 9, key) || key < 1)
        return "a record key is 1 to 9, not " + Quoted(c.words[1]);
    c.index = static_cast<int>(key);
    c.event = c.words[2];
    return "";
}

std::string QueryWords(ControlCommand& c, std::string_view rest)
{
    if (c.words.empty())
        return "needs a name or part of one";
    // The words serve only to see that something was typed. The query itself is the rest of the
    // line as one string, so a name of several words is passed on whole.
    c.event = std::string(rest);
    return "";
}

// `loop start|end|off` or `loop A B`, each time one word or "bar B.b[.s]".
std::string LoopWords(ControlCommand& c, std::string_view)
{
    // A single word can only be one of the fixed choices, since a range needs at least two words.
    // The upper limit of four below is two times of two words each, as in "bar 2.1 bar 4.1".
    if (c.words.size() == 1)
        return OneOf(c, "start|end|off");
    if (c.words.size() < 2 || c.words.size() > 4)
        return "needs start, end, off or A B (each seconds, M:SS.mmm or bar B.b[.s])";
    size_t used = 0, usedToo = 0;
    const std::string first = TimeAmong(c.words, 0, c.time, used);
    if (!first.empty())
        return first;
    // The second time starts where the first ended: in "loop bar 2.1 30" the first uses 2 words,
    // so this reads from index 2. c.choice is left alone for a range, which sends RunLoop to its
    // last branch.
    const std::string second = TimeAmong(c.words, used, c.end, usedToo);
    if (!second.empty())
        return second;
    // Catches words left over: "loop 10 20 30" reads two times of one word each, and 2 is not 3.
    return used + usedToo == c.words.size() ? "" : "needs A B (each seconds, M:SS.mmm or bar B.b[.s])";
}

std::string Milliseconds(ControlCommand& c, bool nudge)
{
    if (c.words.size() != 1)
        return nudge ? "needs +MS or -MS" : "needs MS";
    const std::string& word = c.words[0];
    int64_t value = 0;
    // A nudge must carry its sign, so "5" is refused and "+5" accepted, while an offset may come
    // with or without one. Indexing an empty const string at 0 gives a NUL, so an empty word is
    // refused as unsigned. For a nudge the limits apply to the change, not to the offset it leads
    // to.
    if ((nudge && word[0] != '+' && word[0] != '-') || !ParseSignedWhole(word, kMaximumAudioOffset, value))
        return std::string("wants ") + (nudge ? "+MS or -MS" : "whole milliseconds") + " from -" +
               std::to_string(kMaximumAudioOffset) + " to " + std::to_string(kMaximumAudioOffset) + ", not " +
               Quoted(word);
    c.milliseconds = static_cast<int>(value);
    return "";
}

std::string OffsetWords(ControlCommand& c, std::string_view)
{
    return Milliseconds(c, false);
}

std::string NudgeWords(ControlCommand& c, std::string_view)
{
    return Milliseconds(c, true);
}

std::string OverlayWords(ControlCommand& c, std::string_view)
{
    return OneOf(c, "on|off|toggle");
}

// `downbeat +MS|-MS|TIME`: milliseconds later or earlier, or a music time.
std::string DownbeatWords(ControlCommand& c, std::string_view)
{
    if (c.words.size() != 1)
        return "needs +MS, -MS or a time (m:ss.mmm or seconds)";
    double value = 0.0;
    bool signedText = false;
    // The sign decides the meaning, so it is looked at first: "+10" becomes a shift of 10 / 1000 =
    // 0.01 seconds, while "10" falls through and becomes the position 10 seconds. c.time.seconds
    // holds either one, and c.choice tells RunDownbeat which.
    if (ParseSignedDecimal(c.words[0], value, signedText) && signedText) {
        c.choice = "by";
        c.time.seconds = value / 1000.0;
        return "";
    }
    c.choice = "at";
    if (ParseMinutesSeconds(c.words[0], value) || ParseDecimal(c.words[0], value)) {
        c.time.seconds = value;
        return "";
    }
    return "wants +MS, -MS or a time (m:ss.mmm or seconds), not " + Quoted(c.words[0]);
}

// `tempo +BPM|-BPM|BPM|tapped`.
std::string TempoWords(ControlCommand& c, std::string_view)
{
    if (c.words.size() != 1)
        return "needs +BPM, -BPM, BPM or tapped";
    if (c.words[0] == "tapped") {
        c.choice = "tapped";
        return "";
    }
    double value = 0.0;
    bool signedText = false;
    // A plain tempo is held to its range here, with the test written so that a NaN fails as well.
    // A signed change cannot be judged without the current tempo, so RunTempo checks the sum.
    if (!ParseSignedDecimal(c.words[0], value, signedText) || (!signedText && !(value >= 1.0 && value <= 1000.0)))
        return "wants +BPM, -BPM, a tempo of 1 to 1000 or tapped, not " + Quoted(c.words[0]);
    c.choice = signedText ? "by" : "at";
    // For this command the field carries beats a minute, not seconds; RunTempo reads it back that
    // way.
    c.time.seconds = value;
    return "";
}

std::string PathWords(ControlCommand& c, std::string_view rest)
{
    // An empty path is accepted and stands for the default place. Taking the rest of the line and
    // not a word lets a path contain spaces.
    c.path = std::string(rest);
    return "";
}

// ---- handlers ----

std::string RunPause(Studio& s, const ControlCommand&)
{
    s.Pause();
    return Ok();
}

std::string RunPlay(Studio& s, const ControlCommand&)
{
    s.Play();
    return Ok();
}

std::string RunToggle(Studio& s, const ControlCommand&)
{
    s.TogglePause();
    return Ok();
}

std::string RunStep(Studio& s, const ControlCommand&)
{
    // A step is refused while playing, and the answer after one is the full status, so a script
    // can read where it landed without a second command.
    if (!s.Held())
        return ErrorAnswer("step needs a paused player");
    s.StepOnce();
    return StatusAnswer(s.StatusWithHoldings());
}

std::string RunSeek(Studio& s, const ControlCommand& c)
{
    const std::string error = s.Seek(c.time);
    return error.empty() ? s.PositionAnswer() : ErrorAnswer(error);
}

std::string RunMark(Studio& s, const ControlCommand& c)
{
    if (c.choice == "add")
        return s.Authoring().AddMark(c.time, c.event);
    if (c.choice == "insert")
        return s.Authoring().InsertMark();
    if (c.choice == "move")
        return s.Authoring().MoveMark(c.index, c.time);
    if (c.choice == "delete")
        return s.Authoring().DeleteMark(c.index);
    if (c.choice == "select")
        return s.Authoring().SelectMark(c.index, c.amount);
    if (c.choice == "select-add")
        return s.Authoring().ToggleSelected(c.index);
    if (c.choice == "select-range")
        return s.Authoring().SelectRange(c.index, c.last);
    if (c.choice == "select-none")
        return s.Authoring().SelectNone();
    if (c.choice == "step")
        return s.Authoring().MoveMarkBySteps(c.index, c.amount);
    if (c.choice == "beat")
        return s.Authoring().MoveMarkByGrid(c.index, c.amount);
    if (c.choice == "bar")
        return s.Authoring().MoveMarkByBars(c.index, c.amount);

    // MarkWords lets through no other verbs, so only next and prev get here. A new verb that is
    // added there without a branch above would be run as prev.
    if (!s.SeekToMark(c.choice == "next" ? 1 : -1))
        return ErrorAnswer("no " + c.choice + " mark");
    return s.PositionAnswer();
}

std::string RunClip(Studio& s, const ControlCommand& c)
{
    return c.choice == "cut" ? s.Authoring().CutMarks()
         : c.choice == "copy" ? s.Authoring().CopyMarks()
                              : s.Authoring().PasteMarks();
}

std::string RunMarks(Studio& s, const ControlCommand&)
{
    return s.Authoring().ListMarks();
}

std::string RunUndo(Studio& s, const ControlCommand&)
{
    return s.Authoring().UndoEdit();
}

std::string RunRedo(Studio& s, const ControlCommand&)
{
    return s.Authoring().RedoEdit();
}

std::string RunSnap(Studio& s, const ControlCommand& c)
{
    // Must come before the other tests, because for "snap peak on" c.choice holds the switch and
    // not a grid.
    if (c.event == "peak")
        return s.Authoring().SetSnapPeak(c.choice);
    if (c.choice == "onset") {
        StudioGrid& grid = s.Grid();
        // If the analysis was never started, this call starts it and blocks until it is done. If
        // it was started earlier and is still running, the command answers at once with an error
        // and does not hold up the caller.
        if (!grid.Started()) {
            grid.Start(kMusicPath);
            grid.Wait();
        }
        if (!grid.Ready())
            return ErrorAnswer("the music's onsets are still being found; try again in a moment");
        // The analysis can end with no onsets either because it failed or because none were found;
        // its own error is preferred when there is one.
        if (grid.Analysis().onsets.empty())
            return ErrorAnswer(grid.Error().empty() ? "the music shows no onsets" : grid.Error());
        std::vector<double> times;
        for (const Onset& onset : grid.Analysis().onsets)
            times.push_back(onset.seconds);
        // The onset times are handed over before SetSnap below switches to them, so a refusal
        // above leaves the snap setting as it was.
        s.Authoring().UseOnsets(std::move(times));
    }
    return s.Authoring().SetSnap(c.choice);
}

std::string RunTap(Studio& s, const ControlCommand& c)
{
    return c.event.empty() ? s.Authoring().TapKey(c.index) : s.Authoring().Tap(c.event);
}

std::string RunRecord(Studio& s, const ControlCommand& c)
{
    if (c.choice == "bind")
        return s.Authoring().BindRecordKey(c.index, c.event);
    // A toggle is worked out from the state at this moment and handed on as a plain on or off.
    // RunPanel, RunOverlay and RunMetronome do the same.
    return s.Authoring().SetRecording(c.choice == "toggle" ? !s.Authoring().Recording() : c.choice == "on");
}

std::string RunPick(Studio& s, const ControlCommand& c)
{
    return s.Authoring().PickEvent(c.event);
}

std::string RunSave(Studio& s, const ControlCommand& c)
{
    return s.Authoring().SaveMarks(c.path);
}

std::string RunPanel(Studio& s, const ControlCommand& c)
{
    s.ShowPanel(c.choice == "toggle" ? !s.PanelShown() : c.choice == "on");
    return Ok();
}

std::string RunLoop(Studio& s, const ControlCommand& c)
{
    std::string error;
    // Start and off have no way to fail and leave `error` empty; the loop's end and a full range
    // may be refused with a reason.
    if (c.choice == "start")
        s.SetLoopStart();
    else if (c.choice == "end")
        error = s.SetLoopEnd();
    else if (c.choice == "off")
        s.ClearLoop();
    else
        error = s.SetLoop(c.time, c.end);
    return error.empty() ? Ok() : ErrorAnswer(error);
}

std::string RunOffset(Studio& s, const ControlCommand& c)
{
    s.SetAudioOffset(c.milliseconds);
    return "ok audio_offset_ms " + std::to_string(s.AudioOffset());
}

std::string RunNudge(Studio& s, const ControlCommand& c)
{
    // The answer below reads the offset back from the studio and does not repeat the sum, so it
    // tells what is in force.
    s.SetAudioOffset(s.AudioOffset() + c.milliseconds);
    return "ok audio_offset_ms " + std::to_string(s.AudioOffset());
}

std::string RunReload(Studio& s, const ControlCommand&)
{
    const std::string error = s.Reload(true);
    return error.empty() ? Ok() : ErrorAnswer("reload: " + error);
}

std::string RunOverlay(Studio& s, const ControlCommand& c)
{
    s.ShowOverlay(c.choice == "toggle" ? !s.OverlayShown() : c.choice == "on");
    return Ok();
}

std::string RunMessages(Studio& s, const ControlCommand&)
{
    // The command both flips the display and answers in text, so asking for the count over a
    // control line also changes what is shown.
    s.ShowHistory(!s.HistoryShown());
    const auto& history = s.History();
    return "ok messages " + std::to_string(history.size()) + (history.empty() ? "" : " last " + Quoted(history.back()));
}

std::string RunHelp(Studio& s, const ControlCommand&)
{
    s.ShowHelp(!s.HelpShown());
    // The answer is one line, and its length picks the separator: "ok" alone has size 2, so the
    // first row follows a space and the later ones "; ". The rows come through StudioCommands()
    // because kCommands is defined further down.
    std::string answer = "ok";
    for (const CommandRow& row : StudioCommands())
        answer += std::string(answer.size() > 2 ? "; " : " ") + row.name + (*row.arguments ? " " : "") + row.arguments;
    return answer;
}

std::string RunStatus(Studio& s, const ControlCommand&)
{
    return StatusAnswer(s.StatusWithHoldings());
}

std::string RunScreenshot(Studio& s, const ControlCommand& c)
{
    std::string written, error;
    if (!s.Screenshot(c.path, written, error))
        return ErrorAnswer(error);
    // The written name is reported only when the caller gave none and so could not know it.
    return c.path.empty() ? "ok " + Quoted(written) : Ok();
}

// The found tempo, downbeat, meter and tempo map put into the timeline text, one undo step.
std::string RunAnalyze(Studio& s, const ControlCommand&)
{
    StudioGrid& grid = s.Grid();
    if (!grid.Started()) {
        grid.Start(SongPath());  // asked for and not running in the background: waited for
        grid.Wait();
    } else if (!grid.Ready()) {
        return ErrorAnswer("the music's analysis is still running; try again in a moment");
    }
    // Looked at only after the wait or the readiness test, when the analysis has finished and its
    // error is final.
    if (!grid.Error().empty())
        return ErrorAnswer(grid.Error());
    MarkAuthoring& authoring = s.Authoring();
    if (!authoring.Editing())
        return ErrorAnswer("the marks cannot be edited");
    const TimelineDoc& doc = authoring.Editor().Doc();
    std::string text, changed;
    // On failure `changed` holds the reason; on success it lists what was changed and goes into
    // the answer.
    if (!AnalyzedText(doc.Text(), doc.Clock(), grid.Analysis(), text, changed))
        return ErrorAnswer(changed);
    // Equal text returns before RewriteText, so running analyze twice does not add an undo step
    // that does nothing.
    if (text == doc.Text())
        return "ok analyze nothing changed";
    return authoring.RewriteText(text, "ok analyze " + changed);
}

// The header rewritten from a clock the command changed, one undo step.
std::string RewriteClock(Studio& s, const TimelineClock& clock, const std::string& answer)
{
    // Callers must have checked Editing() first, as RunDownbeat and RunTempo do; here the editor
    // is used without asking. Text that comes out the same is left alone, so no empty undo step is
    // made.
    MarkAuthoring& authoring = s.Authoring();
    const std::string text = WithClock(authoring.Editor().Doc().Text(), clock);
    if (text == authoring.Editor().Doc().Text())
        return answer + " (unchanged)";
    return authoring.RewriteText(text, answer);
}

std::string RunDownbeat(Studio& s, const ControlCommand& c)
{
    if (!s.Authoring().Editing())
        return ErrorAnswer("the marks cannot be edited");
    TimelineClock clock = s.Authoring().Editor().Doc().Clock();
    const double downbeat = c.choice == "by" ? clock.downbeatSeconds + c.time.seconds : c.time.seconds;
    // The first half is written so that a NaN is refused too. The check runs before the rounding,
    // so -0.0004 is an error and is not rounded to 0. As an example of a shift, 1.234 with "-10"
    // gives 1.224.
    if (!(downbeat >= 0.0) || downbeat > 1e6)
        return ErrorAnswer("the downbeat cannot come before the music's start");
    // Written to the millisecond, as the text shows it.
    clock.downbeatSeconds = std::round(downbeat * 1000.0) / 1000.0;
    return RewriteClock(s, clock, "ok downbeat " + FormatMusicTime(clock.downbeatSeconds));
}

std::string RunTempo(Studio& s, const ControlCommand& c)
{
    if (!s.Authoring().Editing())
        return ErrorAnswer("the marks cannot be edited");
    TimelineClock clock = s.Authoring().Editor().Doc().Clock();
    double tempo = c.time.seconds;
    if (c.choice == "tapped") {
        tempo = s.Taps().BeatsPerMinute();
        // A tempo of zero or less from the taps means there is none to apply yet.
        if (tempo <= 0.0)
            return ErrorAnswer("tap the tempo first: tap-tempo on each beat while it plays (T)");
    } else if (c.choice == "by") {
        tempo = clock.beatsPerMinute + c.time.seconds;
    }
    // Rounded to hundredths before the range check, so 120.004 changed by +0.1 is stored as 120.1.
    // The check comes after the branches because a tapped or shifted tempo has not been tested
    // against the limits yet.
    tempo = std::round(tempo * 100.0) / 100.0;
    if (!(tempo >= 1.0 && tempo <= 1000.0))
        return ErrorAnswer("a tempo of 1 to 1000 beats a minute");
    clock.beatsPerMinute = tempo;
    // Set along with the number, so a timeline whose tempo was unknown until now counts as having
    // one.
    clock.tempoKnown = true;
    return RewriteClock(s, clock, "ok tempo " + FormatDecimal(tempo));
}

std::string RunTapTempo(Studio& s, const ControlCommand&)
{
    TapTempo& taps = s.Taps();
    // Taps are timed by the studio's playing position. A single tap gives no interval, so a tempo
    // is answered from the second one on.
    taps.Tap(s.CurrentSeconds());
    if (taps.Taps() < 2)
        return "ok tap-tempo taps 1 (tap on the next beats; tempo tapped applies it)";
    // Rounded the same way as in RunTempo, so "tempo tapped" writes the number shown here.
    return "ok tap-tempo " + FormatDecimal(std::round(taps.BeatsPerMinute() * 100.0) / 100.0) + " taps " +
           std::to_string(taps.Taps());
}

std::string RunMetronome(Studio& s, const ControlCommand& c)
{
    Metronome& click = s.Click();
    // The tempo is passed on before the switch, so a click turned on here starts with the studio's
    // present tempo.
    click.SetTempo(s.Tempo());
    click.SetOn(c.choice == "toggle" ? !click.On() : c.choice == "on");
    if (click.On() && !s.Tempo().Valid())
        return ErrorAnswer("the metronome needs a tempo: --bpm N, a tempo line or analyze");
    return std::string("ok metronome ") + (click.On() ? "on" : "off");
}

std::string RunQuit(Studio& s, const ControlCommand&)
{
    // With unsaved edits ConfirmQuit may refuse, and then nothing is ended. Otherwise the end is
    // only requested, so this still returns its answer to the caller.
    if (!s.Authoring().ConfirmQuit())
        return ErrorAnswer("unsaved edits: quit again to leave them, save to keep them");
    s.RequestQuit();
    return Ok();
}

// Each row holds the name, the arguments as help shows them, the key bindings, the help text,
// whether the command needs the studio, the reader and the handler. A binding is a key, the words
// to put after the name and optional modifiers; those words go through the row's own reader, so
// they must be valid arguments. Keys may recur under other modifiers: Left seeks alone, moves
// marks by a step with Ctrl, by the grid with Shift and by a bar with both. A full chord should
// stand in one row only, since the first row to match uses up its presses.
const std::vector<CommandRow> kCommands = {
    {"pause", "", {}, "hold the picture and the music", false, NoWords, RunPause},
    {"play", "", {}, "play on (from the start once at the end)", false, NoWords, RunPlay},
    {"toggle", "", {{{kSpace, ""}}}, "pause when playing, play when paused", false, NoWords, RunToggle},
    {"step", "", {{{kPeriod, ""}}}, "one step while paused; answers as status", false, NoWords, RunStep},
    {"seek", "SECONDS|M:SS.mmm|bar B.b|+S|-S",
     {{{kLeft, "-1"}, {kRight, "+1"}, {kPageUp, "-10"}, {kPageDown, "+10"}, {kHome, "0"}}},
     "the frame a headless run started there draws first (+S/-S: whole steps from the one on screen); "
     "answers as status", true, SeekWords, RunSeek},
    {"mark", "next|prev|add TIME EVENT|insert|move INDEX TIME|delete [INDEX]|select INDEX|A..B|add INDEX|none|next|"
             "prev|step [INDEX] +N|-N|beat [INDEX] +N|-N|bar [INDEX] +N|-N",
     {{{kDown, "next"},
       {kUp, "prev"},
       {kInsert, "insert"},
       {kDelete, "delete"},
       {kTab, "select next"},
       {kTab, "select prev", kShift},
       {kLeft, "step -1", kCtrl},
       {kRight, "step +1", kCtrl},
       {kLeft, "beat -1", kShift},
       {kRight, "beat +1", kShift},
       {kLeft, "bar -1", kCtrl | kShift},
       {kRight, "bar +1", kCtrl | kShift}}},
     "next|prev: the step that fires the next mark, or the mark before the one on screen (answers as status); "
     "add, insert (at the play head, the picked event), move, delete, select (and show; A..B a range, add INDEX "
     "joins or leaves it), step (move by steps), beat (by grid divisions; several marks by whole beats), bar (by "
     "bars): the selection without INDEX; TIME is seconds (a plain decimal is "
     "always seconds), M:SS.mmm or bar B.b[.s]; placements snap",
     true, MarkWords, RunMark},
    {"clip", "cut|copy|paste", {{{kX, "cut", kCtrl}, {kC, "copy", kCtrl}, {kV, "paste", kCtrl}}},
     "the selected marks cut or copied, or the marks copied last pasted at the play head (one undo step each)", true,
     ClipWords, RunClip},
    {"marks", "", {}, "every mark, one a line: INDEX m:ss.mmm BAR.BEAT EVENT and what it will not do as written; then ok", true, NoWords, RunMarks},
    {"undo", "", {{{kZ, "", kCtrl}}}, "take back the last edit; the play head returns to it", true, NoWords,
     RunUndo},
    {"redo", "", {{{kY, "", kCtrl}, {kZ, "", kCtrl | kShift}}}, "do again the edit undone last", true, NoWords,
     RunRedo},
    {"snap", "1|2|4|onset|off|cycle|peak on|off|toggle", {{{kG, "cycle"}, {kP, "peak toggle"}}},
     "placements snap to beats, half or quarter beats, the music's onsets, or steps (off); peak on: an insert, a "
     "move, a drag or a tap puts the effect's peak on the grid point and the mark its rise before it",
     true, SnapWords, RunSnap},
    {"tap", "EVENT|key N", {{{'1', "key 1"}, {'2', "key 2"}, {'3', "key 3"}, {'4', "key 4"}, {'5', "key 5"},
                             {'6', "key 6"}, {'7', "key 7"}, {'8', "key 8"}, {'9', "key 9"}}},
     "a mark at the position being heard (keys 1-9: their events, in record mode)", true, TapWords, RunTap},
    {"record", "on|off|toggle|bind N EVENT", {{{kR, "toggle"}}},
     "record mode: the keys 1-9 place their events while playing, a take is one undo step", true, RecordWords,
     RunRecord},
    {"pick", "QUERY", {}, "the event Insert places: the first whose name holds the words (or a number)", true,
     QueryWords, RunPick},
    {"analyze", "", {{{kF6, ""}}},
     "put the music's own tempo, meter, downbeat and tempo changes into the timeline (one undo step)", true,
     NoWords, RunAnalyze},
    {"metronome", "on|off|toggle", {{{kM, "toggle"}}},
     "a click on every beat of the grid in what the studio plays (never in an export)", true, ToggleWords,
     RunMetronome},
    {"downbeat", "+MS|-MS|TIME", {{{kOpenBracket, "-10", kCtrl}, {kCloseBracket, "+10", kCtrl}}},
     "move the timeline's bar 1 beat 1 by milliseconds, or put it at a music time (one undo step)", true,
     DownbeatWords, RunDownbeat},
    {"tempo", "+BPM|-BPM|BPM|tapped", {{{kMinus, "-0.1", kCtrl}, {kEquals, "+0.1", kCtrl}, {kT, "tapped", kCtrl}}},
     "change the timeline's tempo by or to this many beats a minute, or to the tapped one (one undo step)", true,
     TempoWords, RunTempo},
    {"tap-tempo", "", {{{kT, ""}}}, "tap on each beat while it plays; answers the tempo of the taps so far", true,
     NoWords, RunTapTempo},
    {"save", "[PATH]", {{{kS, "", kCtrl}}},
     "write the text timeline and its marks file, both or neither (default: the --timeline file and the "
     "production's marks; the user's data folder when the production cannot keep them)",
     true,
     PathWords, RunSave},
    {"panel", "on|off|toggle", {{{kF4, "toggle"}}}, "show or hide the marks panel and the event picker", true,
     ToggleWords, RunPanel},
    {"loop", "start|end|off|A B", {{{kOpenBracket, "start"}, {kCloseBracket, "end"}, {kBackspace, "off"}}},
     "play a range over and over: its start or end at the play head, or from A to B", true, LoopWords, RunLoop},
    {"offset", "MS", {{{kZero, "0"}}}, "the pictures this much later than the sound (negative: earlier)", false,
     OffsetWords, RunOffset},
    {"nudge", "+MS|-MS", {{{kMinus, "-5"}, {kEquals, "+5"}, {kKeypadMinus, "-5"}, {kKeypadPlus, "+5"}}},
     "move the audio offset by this much", false, NudgeWords, RunNudge},
    {"reload", "", {{{kF5, ""}}}, "read every file again and go on from the same position", true, NoWords,
     RunReload},
    {"overlay", "on|off|toggle", {{{kF2, "toggle"}}}, "show or hide the overlay", false, OverlayWords, RunOverlay},
    {"messages", "", {{{kF3, ""}}}, "show or hide every message so far; answers the count and the last", false,
     NoWords, RunMessages},
    {"help", "", {{{kF1, ""}}}, "this table (in the overlay with F1)", false, NoWords, RunHelp},
    {"status", "", {}, "ok step S pos P paused 0|1, then more name value pairs", false, NoWords, RunStatus},
    {"screenshot", "[PATH]", {{{kF12, ""}}},
     "the production's frame as PNG (default kaplo-STEP.png where kaplo started)", false, PathWords, RunScreenshot},
    {"quit", "", {{{kEscape, ""}}}, "end kaplo", false, NoWords, RunQuit},
};

std::string KeysText(const CommandRow& row)
{
    std::string text;
    for (const KeyBinding& binding : row.keys) {
        // Unused places at the end of a row's list have key 0, so the first one ends the walk.
        if (binding.key == 0)
            break;
        text += (text.empty() ? "" : ", ") + ChordName(binding.key, binding.modifiers) + (*binding.words ? " " : "") +
                binding.words;
    }
    return text;
}
} // namespace

const std::vector<CommandRow>& StudioCommands()
{
    return kCommands;
}

const CommandRow* FindCommand(std::string_view name)
{
    // The match is exact, with no abbreviations. The pointer leads into kCommands, which is
    // constant and lives as long as the program, so a ControlCommand can keep it.
    for (const CommandRow& row : kCommands)
        if (name == row.name)
            return &row;
    return nullptr;
}

namespace {
ControlCommand RefusedLine(const std::string& why)
{
    // Starts from a new command, so nothing a reader had filled in before it failed is carried
    // along.
    ControlCommand command;
    command.error = why;
    return command;
}
} // namespace

ControlCommand ParseControlLine(std::string_view line)
{
    if (line.find('\0') != std::string_view::npos)
        return RefusedLine("the line holds a NUL byte");
    std::vector<std::string> words = SplitWords(line);
    // A blank line is not an error at this stage: it yields a command with neither row nor error,
    // which RunCommand answers as "empty command".
    if (words.empty())
        return {};
    const CommandRow* row = FindCommand(words[0]);
    if (!row)
        return RefusedLine("unknown command " + Quoted(words[0]));
    ControlCommand command;
    command.row = row;
    // The name is dropped here, so a reader's words[0] is the first argument. The reader also gets
    // the unsplit rest of the line, for arguments whose spaces matter.
    command.words.assign(words.begin() + 1, words.end());
    const std::string why = row->read(command, RestAfterName(line));
    if (!why.empty())
        return RefusedLine(std::string(row->name) + " " + why);
    return command;
}

std::string RunCommand(Studio& studio, const ControlCommand& command)
{
    // The error is tested first because a refused line has no row either and would otherwise be
    // answered as empty.
    if (!command.error.empty())
        return ErrorAnswer(command.error);
    if (!command.row)
        return ErrorAnswer("empty command");
    // Checked after parsing, so a mistyped argument is reported even where the command itself
    // would not be allowed.
    if (command.row->needsStudio && !studio.SeekingAllowed())
        return ErrorAnswer(std::string(command.row->name) + " needs --studio");
    return command.row->run(studio, command);
}

std::string RunCommandLine(Studio& studio, std::string_view line)
{
    return RunCommand(studio, ParseControlLine(line));
}

void RunKeyBindings(Studio& studio, InputState& input, bool studioKeys)
{
    for (const CommandRow& row : kCommands) {
        for (const KeyBinding& binding : row.keys) {
            if (binding.key == 0)
                break;
            // Without the studio keys only Escape works, and of the rows in the table only quit
            // binds it.
            if (!studioKeys && binding.key != kEscape)
                continue;
            // Every press since the last look runs the command once (in a plain run Escape with any modifier).
            uint8_t& presses = studioKeys ? input.chordPresses[binding.modifiers][binding.key] : input.keyPresses[kEscape];
            for (; presses > 0; --presses) {
                // Two presses since the last look run the command twice, in a row. The counter is
                // a reference into `input`, so counting down also marks the presses as used.
                const std::string answer = RunCommandLine(studio, std::string(row.name) + " " + binding.words);
                // Nobody reads the answer to a key press, so only failures are shown. The note
                // leaves out the first 6 characters, the word "error" and the separator after it.
                if (answer.rfind("error", 0) == 0)
                    studio.Note(answer.substr(6));
            }
        }
    }
    // Chords bound to nothing are let go.
    for (auto& presses : input.chordPresses)
        std::fill(std::begin(presses), std::end(presses), uint8_t{0});
    // In a plain run the single-key counts other than Escape are left as they are; with the studio
    // keys they are dropped along with the chords, so none pile up until the next look.
    if (studioKeys)
        std::fill(std::begin(input.keyPresses), std::end(input.keyPresses), uint8_t{0});
}

std::vector<std::string> HelpLines()
{
    std::vector<std::string> lines;
    for (const CommandRow& row : kCommands) {
        // A row without arguments or keys leaves no gap for them: pause becomes "pause   hold the
        // picture and the music", while pick starts with "pick QUERY".
        std::string line = std::string(row.name) + (*row.arguments ? " " : "") + row.arguments;
        const std::string keys = KeysText(row);
        line += keys.empty() ? "" : "   [" + keys + "]";
        lines.push_back(line + "   " + row.help);
    }
    return lines;
}
