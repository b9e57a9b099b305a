#pragma once
// The control channel's language: one command a line, each answered by one line
// beginning "ok" or "error". The words after a command's name are read by its row of
// the command table (studio/KGL_StudioCommands.h, whose ParseControlLine reads a line); reading
// is a pure function of the line, so an outside editor (or a test) can send anything and never
// bring the player down. This part holds what every row reads with: times, words, quoting.
#include <string>
#include <string_view>
#include <vector>

struct CommandRow;

// A music time as a command gives it.
enum class TimeForm {
    Seconds,  // "83.52" or "1:23.520": from the music's start
    Forward,  // "+5": seconds after the step on screen
    Back,     // "-5": seconds before it
    BarBeat,  // "bar 12.3" or "bar 12.3.2": at the tempo of --bpm or the text timeline
};

struct MusicTime {
    TimeForm form = TimeForm::Seconds;
    double seconds = 0.0;  // Seconds, Forward, Back
    int bar = 1, beat = 1; // BarBeat, both from 1
    int sixteenth = 1;     // BarBeat, 1..4 within the beat
};

struct ControlCommand {
    const CommandRow* row = nullptr;  // the command; nullptr for a blank or refused line
    std::vector<std::string> words;   // the words after the name
    std::string choice;               // a word the row chooses among ("on", "next", "start", ...)
    MusicTime time, end;              // seek; loop A B
    int milliseconds = 0;             // offset, nudge
    std::string path;                 // screenshot, save
    int index = -1;                   // a mark as `marks` lists it; a record key
    int last = -1;                    // the last mark of a range A..B
    int amount = 0;                   // steps or grid divisions a mark moves by
    std::string event;                // an event's name or number
    std::string error;                // non-empty: the line was refused, this is why
};

// The words of a line, split at blanks (spaces, tabs, carriage returns).
std::vector<std::string> SplitWords(std::string_view line);
// The line after its first word, blanks around it removed: a path may hold blanks.
std::string_view RestAfterName(std::string_view line);
// "error REASON" as the line the channel answers.
std::string ErrorAnswer(const std::string& reason);
// A piece of a line as an answer echoes it: in double quotes, '"' and '\' escaped, bytes
// outside printable ASCII as \xHH, cut to 40 bytes with "..." after the quotes.
std::string Quoted(std::string_view text);

// A music time from its words: "SECONDS", "M:SS.mmm", "bar B.b", "bar B.b.s", and with
// `relative` also "+S" and "-S"; plain decimal numbers only (always seconds), at most a day.
// "" or why it was refused.
std::string ReadMusicTime(const std::vector<std::string>& words, bool relative, MusicTime& time);
