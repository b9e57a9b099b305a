// The control channel's line reader: every line gives a row of the command table with its
// arguments, or a reason, never a crash; the answers quote what they echo.
#include "studio/KGL_ControlCommand.h"
#include "studio/KGL_StudioCommands.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// One line that must parse, with the fields expected from it. A command that takes no time is
// expected to leave the time at plain seconds, 0.0, and one that takes no choice or path leaves
// those empty.
struct GoodLine {
    const char* line;
    const char* name;
    const char* choice;
    TimeForm form;
    // A magnitude, never negative: the direction of a relative seek is in the form, so "seek -10"
    // is Back with 10.0.
    double seconds;
    const char* path;
};

// Covers trimming as well as values: spaces and tabs around words and a trailing carriage return
// are dropped, while a space inside a screenshot path is kept. In "seek 1:23.500" the minutes
// become seconds, 1 * 60 + 23.5 = 83.5.
constexpr GoodLine kGoodLines[] = {
    {"pause", "pause", "", TimeForm::Seconds, 0.0, ""},
    {"play", "play", "", TimeForm::Seconds, 0.0, ""},
    {"step", "step", "", TimeForm::Seconds, 0.0, ""},
    {"reload", "reload", "", TimeForm::Seconds, 0.0, ""},
    {"status", "status", "", TimeForm::Seconds, 0.0, ""},
    {"quit", "quit", "", TimeForm::Seconds, 0.0, ""},
    {"help", "help", "", TimeForm::Seconds, 0.0, ""},
    {"seek 83.52", "seek", "", TimeForm::Seconds, 83.52, ""},
    {"seek 0", "seek", "", TimeForm::Seconds, 0.0, ""},
    {"seek .5", "seek", "", TimeForm::Seconds, 0.5, ""},
    {"seek 1:23.500", "seek", "", TimeForm::Seconds, 83.5, ""},
    {"seek +2.5", "seek", "", TimeForm::Forward, 2.5, ""},
    {"seek -10", "seek", "", TimeForm::Back, 10.0, ""},
    {"  seek\t12  ", "seek", "", TimeForm::Seconds, 12.0, ""},
    {"seek 140\r", "seek", "", TimeForm::Seconds, 140.0, ""},
    {"mark next", "mark", "next", TimeForm::Seconds, 0.0, ""},
    {"mark prev", "mark", "prev", TimeForm::Seconds, 0.0, ""},
    {"loop start", "loop", "start", TimeForm::Seconds, 0.0, ""},
    {"loop off", "loop", "off", TimeForm::Seconds, 0.0, ""},
    {"loop 10 0:12.5", "loop", "", TimeForm::Seconds, 10.0, ""},
    {"overlay on", "overlay", "on", TimeForm::Seconds, 0.0, ""},
    {"overlay toggle", "overlay", "toggle", TimeForm::Seconds, 0.0, ""},
    {"screenshot /tmp/a.png", "screenshot", "", TimeForm::Seconds, 0.0, "/tmp/a.png"},
    {"screenshot /tmp/with space.png", "screenshot", "", TimeForm::Seconds, 0.0, "/tmp/with space.png"},
    {"screenshot", "screenshot", "", TimeForm::Seconds, 0.0, ""},
};

struct BadLine {
    const char* line;
    const char* reason;  // a piece of the reason
};

// Numbers are plain decimals only: "1e3" is refused although 1000 is an ordinary number, and so
// are hex, nan, inf and a trailing unit. After a colon the seconds must stay below a minute, so
// "1:75" is not read as 135. Command names are case-sensitive.
constexpr BadLine kBadLines[] = {
    {"jump 3", "unknown command \"jump\""},
    {"PAUSE", "unknown command"},
    {"seek", "seek needs SECONDS"},
    {"seek 1e400", "seek wants seconds"},
    {"seek 1e3", "seek wants seconds"},
    {"seek 0x10", "not \"0x10\""},
    {"seek nan", "seek wants seconds"},
    {"seek inf", "seek wants seconds"},
    {"seek 12s", "seek wants seconds"},
    {"seek 1 2", "seek takes one argument"},
    {"seek 999999999", "seek wants seconds"},
    {"seek 1:75", "seek wants seconds"},
    {"seek bar 0.1", "seek wants bar"},
    {"seek bar 3", "seek wants bar"},
    {"pause now", "pause takes no argument"},
    {"quit 0", "quit takes no argument"},
    {"overlay", "overlay needs on|off|toggle"},
    {"overlay maybe", "overlay wants on|off|toggle, not \"maybe\""},
    {"mark up", "mark wants next|prev"},
    {"loop -1 5", "loop wants seconds from 0"},
    {"loop 5", "loop wants start|end|off"},
    {"offset 2001", "offset wants whole milliseconds"},
    {"offset 1.5", "offset wants whole milliseconds"},
    {"nudge 5", "nudge wants +MS or -MS"},
    {"\x01\xff\xfe", "unknown command \"\\x01\\xff\\xfe\""},
};
} // namespace

TEST(ControlCommand, GoodLinesGiveTheirRowAndArguments)
{
    for (const GoodLine& good : kGoodLines) {
        SCOPED_TRACE(good.line);
        ControlCommand command = ParseControlLine(good.line);
        EXPECT_EQ(command.error, "");
        // Must be an ASSERT, because the next check dereferences the row. A failure here ends the
        // whole test, so the lines after it in the table are not tried.
        ASSERT_NE(command.row, nullptr);
        EXPECT_STREQ(command.row->name, good.name);
        EXPECT_EQ(command.choice, good.choice);
        EXPECT_EQ(command.time.form, good.form);
        EXPECT_DOUBLE_EQ(command.time.seconds, good.seconds);
        EXPECT_EQ(command.path, good.path);
    }
    // Checked outside the table because GoodLine has no bar or beat fields. The 12.3 here is bar
    // 12, beat 3, not a decimal.
    const ControlCommand bar = ParseControlLine("seek bar 12.3");
    EXPECT_EQ(bar.time.form, TimeForm::BarBeat);
    EXPECT_EQ(bar.time.bar, 12);
    EXPECT_EQ(bar.time.beat, 3);
    // The table compares only the first time of a loop; the second one lands in end.
    const ControlCommand loop = ParseControlLine("loop 10 0:12.5");
    EXPECT_DOUBLE_EQ(loop.end.seconds, 12.5);
    EXPECT_EQ(ParseControlLine("offset -40").milliseconds, -40);
    EXPECT_EQ(ParseControlLine("nudge +5").milliseconds, 5);
}

TEST(ControlCommand, BadLinesAreRefusedWithTheirReason)
{
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.line);
        ControlCommand command = ParseControlLine(bad.line);
        EXPECT_EQ(command.row, nullptr);
        // Searches for a piece of the text, so the rest of a message can be reworded without
        // touching the table.
        EXPECT_NE(command.error.find(bad.reason), std::string::npos) << command.error;
        // rfind from position 0 can match only at the start, so this is a prefix test. The live
        // import test recognises a refused command by the same leading "error".
        EXPECT_EQ(ErrorAnswer(command.error).rfind("error ", 0), 0u);
    }
    // A NUL inside a line refuses the whole line, whatever follows it.
    EXPECT_NE(ParseControlLine(std::string_view("seek 5\0junk", 11)).error.find("NUL"), std::string::npos);
    // The length is given explicitly because a bare literal would end at the NUL and be read as
    // the valid "screenshot a".
    EXPECT_NE(ParseControlLine(std::string_view("screenshot a\0b.png", 18)).error.find("NUL"), std::string::npos);
}

TEST(ControlCommand, ABlankLineIsNoCommandAndNoError)
{
    // A null row alone does not mean a refusal: a caller has to look at the error too, which is
    // empty here and filled for a bad line.
    for (const char* line : {"", "   ", "\t\r"}) {
        ControlCommand command = ParseControlLine(line);
        EXPECT_EQ(command.row, nullptr);
        EXPECT_EQ(command.error, "");
    }
}

TEST(ControlCommand, EchoesAreQuotedEscapedAndShortened)
{
    EXPECT_EQ(Quoted("abc"), "\"abc\"");
    EXPECT_EQ(Quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Three bytes with their length, so the NUL reaches Quoted; it and the newline come out as
    // \x00 and \x0a.
    EXPECT_EQ(Quoted(std::string_view("a\0\n", 3)), "\"a\\x00\\x0a\"");
    // The dots stand after the closing quote, which keeps them apart from dots that belong to the
    // echoed text.
    EXPECT_EQ(Quoted(std::string(100, 'x')), "\"" + std::string(40, 'x') + "\"...");
    // The answer must stay short however long the line was: the 5000 bytes are echoed as 40, plus
    // quotes, dots and the message.
    const std::string refused = ParseControlLine(std::string(5000, 'x')).error;
    EXPECT_NE(refused.find("unknown command"), std::string::npos);
    EXPECT_LT(refused.size(), 80u);
}

TEST(ControlCommand, EveryRowHasAHandlerHelpAndKeysThatReadAsItsCommand)
{
    // Walks the real table, so a newly added command is checked without editing this test.
    for (const CommandRow& row : StudioCommands()) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.read, nullptr);
        EXPECT_NE(row.run, nullptr);
        EXPECT_GT(std::string(row.help).size(), 5u);
        // Compares addresses, not names: if two rows shared a name, the lookup could return only
        // one of them and the other would fail here.
        EXPECT_EQ(FindCommand(row.name), &row);
        for (const KeyBinding& binding : row.keys) {
            // A key of 0 ends the used bindings of a row; entries after it are not looked at.
            if (binding.key == 0)
                break;
            // A binding is checked by building the control line it stands for. With empty words
            // the line ends in a space, which the reader trims.
            const ControlCommand bound = ParseControlLine(std::string(row.name) + " " + binding.words);
            EXPECT_EQ(bound.error, "") << binding.words;
            EXPECT_EQ(bound.row, &row);
        }
    }
    EXPECT_EQ(HelpLines().size(), StudioCommands().size());
}

// Every command that takes a time takes each of its forms: seconds (a plain decimal is always
// seconds), m:ss.mmm, bar B.b and bar B.b.s; a bad one is refused saying what a time may be.
TEST(ControlCommand, EveryCommandThatTakesATimeTakesBarBeatSixteenth)
{
    // The same digits mean different things: "bar 18.1" is bar 18, beat 1, while "18.1" is 18.1
    // seconds. A sixteenth left out is expected as 1, the first of its beat.
    const struct {
        const char* line;
        TimeForm form;
        double seconds;
        int bar, beat, sixteenth;
    } cases[] = {
        {"seek bar 18.1", TimeForm::BarBeat, 0.0, 18, 1, 1},
        {"seek bar 18.1.3", TimeForm::BarBeat, 0.0, 18, 1, 3},
        {"mark add bar 18.1 white-flash", TimeForm::BarBeat, 0.0, 18, 1, 1},
        {"mark add bar 18.2.4 white-flash", TimeForm::BarBeat, 0.0, 18, 2, 4},
        {"mark add 18.1 white-flash", TimeForm::Seconds, 18.1, 1, 1, 1},
        {"mark add 0:18.100 white-flash", TimeForm::Seconds, 18.1, 1, 1, 1},
        {"mark move 3 bar 19.1", TimeForm::BarBeat, 0.0, 19, 1, 1},
        {"mark move 3 bar 19.1.2", TimeForm::BarBeat, 0.0, 19, 1, 2},
        {"mark move 3 19.1", TimeForm::Seconds, 19.1, 1, 1, 1},
        {"loop bar 2.1 bar 4.1.3", TimeForm::BarBeat, 0.0, 2, 1, 1},
        {"loop 10 bar 4.1", TimeForm::Seconds, 10.0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ControlCommand command = ParseControlLine(c.line);
        ASSERT_EQ(command.error, "");
        EXPECT_EQ(command.time.form, c.form);
        // Only the fields that belong to the form are compared; the 1, 1, 1 in the seconds rows is
        // filler.
        if (c.form == TimeForm::Seconds) {
            EXPECT_DOUBLE_EQ(command.time.seconds, c.seconds);
        } else {
            EXPECT_EQ(command.time.bar, c.bar);
            EXPECT_EQ(command.time.beat, c.beat);
            EXPECT_EQ(command.time.sixteenth, c.sixteenth);
        }
    }
    // A bar time takes two words, so the end is right only if the reader moves past both words of
    // the start.
    const ControlCommand loop = ParseControlLine("loop bar 2.1 bar 4.1.3");
    EXPECT_EQ(loop.end.form, TimeForm::BarBeat);
    EXPECT_EQ(loop.end.sixteenth, 3);
    EXPECT_EQ(ParseControlLine("mark add bar 18.1 white-flash").event, "white-flash");
    // A "bar" with no position after it is reported as a missing argument or time, and a beat of 0
    // is refused because beats count from 1.
    const struct {
        const char* line;
        const char* reason;
    } refused[] = {
        {"mark add 18.1.2 white-flash", "a plain decimal is always seconds"},
        {"mark add bar 18.1.5 white-flash", "sixteenths 1 to 4"},
        {"mark add bar white-flash", "add needs TIME EVENT"},
        {"mark move 3 bar", "move needs INDEX TIME"},
        {"loop bar 2.1 bar", "needs a time"},
        {"seek bar 18.0.1", "wants bar BAR.BEAT"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_NE(ParseControlLine(r.line).error.find(r.reason), std::string::npos) << ParseControlLine(r.line).error;
    }
}
