/*
 * Turns the words of a control line into values, or into the reason for refusing them. SplitWords
 * cuts the line, ReadMusicTime sorts a time into bar form, minutes and seconds or a plain decimal,
 * and ReadBarBeat reads the bar form. Refusals come back as text, which ErrorAnswer prefixes, and
 * words taken from the line are echoed through Quoted. The functions keep no state between calls.
 */
#include "studio/KGL_ControlCommand.h"

#include "common/KGL_Number.h"

#include <cstdio>

namespace {
constexpr double kLongestSeconds = 24.0 * 3600.0;
constexpr size_t kLongestEcho = 40;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// "B.b" with both whole numbers from 1.
bool ReadBarBeat(const std::string& word, MusicTime& time)
{
    // BAR.BEAT or BAR.BEAT.SIXTEENTH, each from 1.
    const size_t dot = word.find('.');
    const size_t second = dot == std::string::npos ? std::string::npos : word.find('.', dot + 1);
    // For "12.3.2" the dots are at 2 and 4, so the bar is "12", the beat is the 4 - 2 - 1 = 1
    // character from 3, and the sixteenth is what follows. `time` is written only after all parts
    // pass.
    const std::string_view text(word);
    int64_t bar = 0, beat = 0, sixteenth = 1;
    if (dot == std::string::npos || !ParseWhole(text.substr(0, dot), 100000, bar) ||
        !ParseWhole(text.substr(dot + 1, second == std::string::npos ? std::string_view::npos : second - dot - 1), 1000,
                    beat) ||
        (second != std::string::npos && !ParseWhole(text.substr(second + 1), 4, sixteenth)) || bar < 1 || beat < 1 ||
        sixteenth < 1)
        return false;
    time.form = TimeForm::BarBeat;
    time.bar = static_cast<int>(bar);
    time.beat = static_cast<int>(beat);
    time.sixteenth = static_cast<int>(sixteenth);
    return true;
}
} // namespace

std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::string_view RestAfterName(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    while (i < line.size() && !IsBlank(line[i]))
        ++i;
    // The end is trimmed no further than `i`, so a line holding only a name gives an empty view
    // and the subtraction below cannot wrap.
    size_t end = line.size();
    while (end > i && IsBlank(line[end - 1]))
        --end;
    while (i < end && IsBlank(line[i]))
        ++i;
    return line.substr(i, end - i);
}

std::string Quoted(std::string_view text)
{
    std::string shown = "\"";
    for (char c : text.substr(0, kLongestEcho)) {
        // Unsigned, so that a byte from 0x80 up is not widened to a negative number and printed
        // with leading ff digits.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    shown += '"';
    return text.size() > kLongestEcho ? shown + "..." : shown;
}

std::string ReadMusicTime(const std::vector<std::string>& words, bool relative, MusicTime& time)
{
    time = MusicTime();
    if (words.size() == 2 && words[0] == "bar") {
        if (!ReadBarBeat(words[1], time))
            return "wants bar BAR.BEAT or bar BAR.BEAT.SIXTEENTH (each from 1, sixteenths 1 to 4), not " +
                   Quoted(words[1]);
        return "";
    }
    if (words.size() != 1)
        return "takes one time";
    const std::string& word = words[0];
    bool signedText = false;
    double seconds = 0.0;
    const bool read = word.find(':') != std::string::npos ? ParseMinutesSeconds(word, seconds)
                                                           : ParseSignedDecimal(word, seconds, signedText);
    if (!read || (signedText && !relative) || seconds > kLongestSeconds || seconds < -kLongestSeconds)
        return std::string("wants ") + (relative ? "seconds from 0, +S, -S" : "seconds from 0") +
               " (a plain decimal is always seconds), M:SS.mmm or bar B.b[.s], not " + Quoted(word);
    // The sign moves into the form and the number is kept as a magnitude: "-5" becomes Back with
    // 5.0, "+5" Forward with 5.0, "5" Seconds. M:SS text leaves `signedText` false and so is
    // Seconds.
    time.form = !signedText ? TimeForm::Seconds : word[0] == '-' ? TimeForm::Back : TimeForm::Forward;
    time.seconds = seconds < 0.0 ? -seconds : seconds;
    return "";
}

std::string ErrorAnswer(const std::string& reason)
{
    return "error " + reason;
}
