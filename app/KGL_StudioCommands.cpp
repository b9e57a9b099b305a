/*
 * Runs the studio's text commands, whether they arrive as a line or as a key press. The table
 * kCommands ties a name to its keys, its help, a reader and a handler. A reader checks the words
 * after the name, stores them in a ControlCommand and returns an empty string, or else the error
 * text. A handler then acts on the Studio and returns the answer line. Key presses are turned into
 * command lines first, so they pass the same checks as written ones.
 */
#include "app/KGL_StudioCommands.h"

#include "app/KGL_CommandLine.h"
#include "app/KGL_Studio.h"
#include "common/KGL_Number.h"
#include "platform/KGL_Input.h"

namespace {
// Product key codes of the default bindings (platform/KGL_Input.h).
enum Key : int {
    // RunKeyBindings uses these codes as indexes into InputState::keyPresses, so a new one must
    // lie inside that array. Code 0 cannot be bound: it marks the end of a row's bindings.
    kBackspace = 8, kEscape = 27, kSpace = 32, kPageUp = 33, kPageDown = 34, kHome = 36, kLeft = 37, kUp = 38,
    kRight = 39, kDown = 40, kZero = '0', kF1 = 112, kF2 = 113, kF3 = 114, kF5 = 116, kF12 = 123,
    kKeypadPlus = 107, kKeypadMinus = 109, kEquals = 187, kMinus = 189, kPeriod = 190, kOpenBracket = 219,
    kCloseBracket = 221,
};

std::string Ok()
{
    return "ok";
}

// ---- readers of the words after a name ----

std::string NoWords(ControlCommand& c, std::string_view)
{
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
    // Compares the word with one piece between bars at a time, so "next|prev" itself is no match.
    // For "next|prev" the pieces start at 0 and 5; after the last one, bar is 9, start becomes 10
    // and the loop ends.
    for (size_t start = 0; start <= choices.size();) {
        size_t bar = choices.find('|', start);
        bar = bar == std::string::npos ? choices.size() : bar;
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
    // Only the bar form has two words ("bar 12.3"); a second word after anything else is refused
    // here.
    if (c.words.size() > 2 || (c.words.size() == 2 && c.words[0] != "bar"))
        return "takes one argument";
    return ReadMusicTime(c.words, true, c.time);
}

std::string MarkWords(ControlCommand& c, std::string_view)
{
    return OneOf(c, "next|prev");
}

std::string LoopWords(ControlCommand& c, std::string_view)
{
    // Two words are the range A B, anything else must be a single keyword. The range leaves
    // c.choice unset, which is how RunLoop tells it from start, end and off.
    if (c.words.size() != 2)
        return OneOf(c, "start|end|off");
    const std::string first = ReadMusicTime({c.words[0]}, false, c.time);
    if (!first.empty())
        return first;
    return ReadMusicTime({c.words[1]}, false, c.end);
}

// Shared by offset and nudge. A nudge must carry its sign, so "nudge 5" is refused while "offset
// 5" is accepted; both are held to kMaximumAudioOffset either way.
std::string Milliseconds(ControlCommand& c, bool nudge)
{
    if (c.words.size() != 1)
        return nudge ? "needs +MS or -MS" : "needs MS";
    const std::string& word = c.words[0];
    int64_t value = 0;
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

std::string PathWords(ControlCommand& c, std::string_view rest)
{
    // Takes the text whole instead of going through c.words, so spaces inside a path survive. An
    // empty path is accepted too: RunScreenshot then answers with the name that was written.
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
    // Refused while playing; the answer is the status after the step, so a script sees where it
    // landed.
    if (!s.Held())
        return ErrorAnswer("step needs a paused player");
    s.StepOnce();
    return StatusAnswer(s.Status());
}

std::string RunSeek(Studio& s, const ControlCommand& c)
{
    const std::string error = s.Seek(c.time);
    return error.empty() ? s.PositionAnswer() : ErrorAnswer(error);
}

std::string RunMark(Studio& s, const ControlCommand& c)
{
    // MarkWords lets only "next" and "prev" through, so whatever is not "next" means backwards.
    if (!s.SeekToMark(c.choice == "next" ? 1 : -1))
        return ErrorAnswer("no " + c.choice + " mark");
    return s.PositionAnswer();
}

std::string RunLoop(Studio& s, const ControlCommand& c)
{
    std::string error;
    // Only setting the end or a whole range can fail; start and off leave the error empty and
    // answer ok.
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
    // Reads the offset back from the studio, so the answer gives the value now held and not merely
    // the one asked for.
    return "ok audio_offset_ms " + std::to_string(s.AudioOffset());
}

std::string RunNudge(Studio& s, const ControlCommand& c)
{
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
    s.ShowHistory(!s.HistoryShown());
    const auto& history = s.History();
    // The count and the last message are answered whether the list was just shown or hidden. The
    // test for an empty history must stay, as back() on an empty container is undefined.
    return "ok messages " + std::to_string(history.size()) + (history.empty() ? "" : " last " + Quoted(history.back()));
}

std::string RunHelp(Studio& s, const ControlCommand&)
{
    s.ShowHelp(!s.HelpShown());
    std::string answer = "ok";
    // The answer is still the two characters "ok" before the first row, which therefore gets a
    // space; later rows get "; ", as in "ok pause; play; toggle". The table is reached through
    // StudioCommands() because kCommands is defined further down.
    for (const CommandRow& row : StudioCommands())
        answer += std::string(answer.size() > 2 ? "; " : " ") + row.name + (*row.arguments ? " " : "") + row.arguments;
    return answer;
}

std::string RunStatus(Studio& s, const ControlCommand&)
{
    return StatusAnswer(s.Status());
}

std::string RunScreenshot(Studio& s, const ControlCommand& c)
{
    std::string written, error;
    if (!s.Screenshot(c.path, written, error))
        return ErrorAnswer(error);
    // The file name is answered only when the caller gave none and so cannot know it.
    return c.path.empty() ? "ok " + Quoted(written) : Ok();
}

std::string RunQuit(Studio& s, const ControlCommand&)
{
    s.RequestQuit();
    return Ok();
}

// The flag before the reader is needsStudio, which RunCommand checks. The words beside a key must
// be ones the row's own reader accepts, since a press is run as name plus words: Left becomes
// "seek -1". The order of the rows is also the order of the help and of the key handling.
const std::vector<CommandRow> kCommands = {
    {"pause", "", {}, "hold the picture and the music", false, NoWords, RunPause},
    {"play", "", {}, "play on (from the start once at the end)", false, NoWords, RunPlay},
    {"toggle", "", {{{kSpace, ""}}}, "pause when playing, play when paused", false, NoWords, RunToggle},
    {"step", "", {{{kPeriod, ""}}}, "one step while paused; answers as status", false, NoWords, RunStep},
    {"seek", "SECONDS|M:SS.mmm|bar B.b|+S|-S",
     {{{kLeft, "-1"}, {kRight, "+1"}, {kPageUp, "-10"}, {kPageDown, "+10"}, {kHome, "0"}}},
     "the frame a headless run started there draws first (+S/-S: whole steps from the one on screen); "
     "answers as status", true, SeekWords, RunSeek},
    {"mark", "next|prev", {{{kDown, "next"}, {kUp, "prev"}}},
     "the step that fires the next mark, or the mark before the one on screen; answers as status", true, MarkWords,
     RunMark},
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
        // The first binding without a key ends the list; the slots after it are unused.
        if (binding.key == 0)
            break;
        text += (text.empty() ? "" : ", ") + KeyName(binding.key) + (*binding.words ? " " : "") + binding.words;
    }
    return text;
}
} // namespace

const std::vector<CommandRow>& StudioCommands()
{
    return kCommands;
}

// Matches the exact name and returns null for an unknown one. The pointer stays good for the life
// of the program, as the table is const.
const CommandRow* FindCommand(std::string_view name)
{
    for (const CommandRow& row : kCommands)
        if (name == row.name)
            return &row;
    return nullptr;
}

std::string RunCommand(Studio& studio, const ControlCommand& command)
{
    // A reading error comes first, since it says more than a missing row would. The row must be
    // checked before needsStudio and run are reached through it.
    if (!command.error.empty())
        return ErrorAnswer(command.error);
    if (!command.row)
        return ErrorAnswer("empty command");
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
            // Outside the studio only Escape is acted on; the counts of other keys are left as
            // they are.
            if (!studioKeys && binding.key != kEscape)
                continue;
            // Every press since the last look runs the command once.
            for (uint8_t& presses = input.keyPresses[binding.key]; presses > 0; --presses) {
                // Three presses of Page Up run "seek -10" three times and leave the count at 0.
                // Commands run in table order, not in the order the keys were pressed.
                const std::string answer = RunCommandLine(studio, std::string(row.name) + " " + binding.words);
                // A key has no channel to answer on, so errors become notes and other answers are
                // dropped. The test is for a prefix; substr(6) removes "error" and the one
                // character after it.
                if (answer.rfind("error", 0) == 0)
                    studio.Note(answer.substr(6));
            }
        }
    }
}

std::vector<std::string> HelpLines()
{
    std::vector<std::string> lines;
    for (const CommandRow& row : kCommands) {
        std::string line = std::string(row.name) + (*row.arguments ? " " : "") + row.arguments;
        const std::string keys = KeysText(row);
        // A command without keys gets no brackets: "pause   hold the picture and the music".
        line += keys.empty() ? "" : "   [" + keys + "]";
        lines.push_back(line + "   " + row.help);
    }
    return lines;
}
