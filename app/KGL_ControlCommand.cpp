/*
 * Turns one line of text into a ControlCommand by splitting it at blanks, finding the first word
 * in kVerbs and checking the argument count before any argument is read. Arguments go through
 * WithArgument, which checks or converts them for their verb. Every refusal goes through Refused,
 * which leaves the verb at None and fills in the error, so a caller tells a refused line from a
 * blank one by the error alone. Nothing is kept between lines.
 */
#include "app/KGL_ControlCommand.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// The limit itself is still accepted: 86400 passes, 86400.5 is refused.
constexpr double kLongestSeekSeconds = 24.0 * 3600.0;

bool IsBlank(char c)
{
    // The carriage return counts as a blank, so a line that ended in CR LF parses like one that
    // ended in LF.
    return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks count as one separator and no empty word is produced, so an all-blank line gives
// an empty list.
std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// The line after its first word, blanks around it removed: a path may hold blanks.
std::string RestAfterVerb(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    while (i < line.size() && !IsBlank(line[i]))
        ++i;
    size_t end = line.size();
    // The end is trimmed first and never moves below i, so a line holding only the verb gives an
    // empty string.
    while (end > i && IsBlank(line[end - 1]))
        --end;
    while (i < end && IsBlank(line[i]))
        ++i;
    return std::string(line.substr(i, end - i));
}

// Seconds from 0 as a plain decimal number ("83", "83.52"); false for anything else.
bool ParseSeekSeconds(const std::string& text, double& seconds)
{
    // The first character is tested because strtod by itself would also take leading blanks, a
    // sign, "inf" and "nan".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the terminator, so "83s" is refused, and so is a lone ".", where
    // strtod converts nothing. errno catches values out of double's range; it is cleared before
    // the call because strtod does not reset it.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > kLongestSeekSeconds)
        return false;
    seconds = value;
    return true;
}

// One row of the command table; a verb with arguments also needs its own case in WithArgument.
struct VerbName {
    const char* name;
    ControlVerb verb;
    int arguments;  // words after the verb
};

// Names are compared exactly, so "Pause" is an unknown command.
constexpr VerbName kVerbs[] = {
    {"pause", ControlVerb::Pause, 0},   {"play", ControlVerb::Play, 0},
    {"seek", ControlVerb::Seek, 1},     {"step", ControlVerb::Step, 0},
    {"reload", ControlVerb::Reload, 0}, {"overlay", ControlVerb::Overlay, 1},
    {"status", ControlVerb::Status, 0}, {"screenshot", ControlVerb::Screenshot, 1},
    {"quit", ControlVerb::Quit, 0},
};

// A word as quoted back in an answer: printable, and not too long for one line.
std::string Shortened(const std::string& word)
{
    std::string shown;
    // Control characters and bytes beyond ASCII become '?', whether char is signed or not, so a
    // quoted word cannot break the answer's line. A word of 41 characters shows its first 40 and
    // "...".
    for (char c : word.substr(0, 40))
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    return word.size() > 40 ? shown + "..." : shown;
}

// Builds the refusal from a fresh command, so no half-filled field of the line that failed reaches
// the caller.
ControlCommand Refused(const std::string& why)
{
    ControlCommand command;
    command.error = why;
    return command;
}

// Fills in the one field that belongs to the verb; the argument count has already been checked by
// ParseControlLine.
ControlCommand WithArgument(ControlVerb verb, const std::string& name, const std::string& argument)
{
    ControlCommand command;
    command.verb = verb;
    switch (verb) {
    case ControlVerb::Seek:
        if (!ParseSeekSeconds(argument, command.seconds))
            return Refused("seek wants seconds from 0, not \"" + Shortened(argument) + "\"");
        break;
    case ControlVerb::Overlay:
        if (argument != "on" && argument != "off")
            return Refused("overlay wants on or off, not \"" + Shortened(argument) + "\"");
        command.on = argument == "on";
        break;
    case ControlVerb::Screenshot:
        command.path = argument;
        break;
    // The three verbs that kVerbs gives an argument have cases above; this catches one added to
    // the table without a case here.
    default:
        return Refused(name + " takes no argument");
    }
    return command;
}
} // namespace

ControlCommand ParseControlLine(std::string_view line)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return {};
    for (const VerbName& verb : kVerbs) {
        if (words[0] != verb.name)
            continue;
        const int given = static_cast<int>(words.size()) - 1;
        // Tested before the screenshot branch, so a path is never empty there.
        if (given < verb.arguments)
            return Refused(words[0] + " needs " + (verb.verb == ControlVerb::Seek ? "SECONDS"
                                                   : verb.verb == ControlVerb::Overlay ? "on or off"
                                                                                       : "a PATH"));
        // Must come before the test for too many words: "screenshot my shot.png" splits into two
        // words after the verb, yet it is the single path "my shot.png", taken from the line
        // itself so that its inner blanks survive.
        if (verb.verb == ControlVerb::Screenshot)
            return WithArgument(verb.verb, words[0], RestAfterVerb(line));
        if (given > verb.arguments)
            return Refused(words[0] + (verb.arguments == 0 ? " takes no argument" : " takes one argument"));
        if (verb.arguments == 0) {
            ControlCommand command;
            command.verb = verb.verb;
            return command;
        }
        return WithArgument(verb.verb, words[0], words[1]);
    }
    return Refused("unknown command \"" + Shortened(words[0]) + "\"");
}

// The reason is passed through as it is, so it must be a single line.
std::string ErrorAnswer(const std::string& reason)
{
    return "error " + reason;
}
