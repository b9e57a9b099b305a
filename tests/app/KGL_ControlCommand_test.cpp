// The control channel's line parser: every line gives a command or a reason, never a crash.
#include "app/KGL_ControlCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Fields the verb does not use hold their defaults (0.0, false, ""), and the test compares all of
// them, so a verb that sets another verb's field fails too.
struct GoodLine {
    const char* line;
    ControlVerb verb;
    double seconds;
    bool on;
    const char* path;
};

// Spaces and tabs may surround and separate the words, and a trailing \r is dropped, so lines
// ending in CRLF work. A screenshot path keeps its inner space, where seek refuses a second word.
constexpr GoodLine kGoodLines[] = {
    {"pause", ControlVerb::Pause, 0.0, false, ""},
    {"play", ControlVerb::Play, 0.0, false, ""},
    {"step", ControlVerb::Step, 0.0, false, ""},
    {"reload", ControlVerb::Reload, 0.0, false, ""},
    {"status", ControlVerb::Status, 0.0, false, ""},
    {"quit", ControlVerb::Quit, 0.0, false, ""},
    {"seek 83.52", ControlVerb::Seek, 83.52, false, ""},
    {"seek 0", ControlVerb::Seek, 0.0, false, ""},
    {"seek .5", ControlVerb::Seek, 0.5, false, ""},
    {"  seek\t12  ", ControlVerb::Seek, 12.0, false, ""},
    {"seek 140\r", ControlVerb::Seek, 140.0, false, ""},
    {"overlay on", ControlVerb::Overlay, 0.0, true, ""},
    {"overlay off", ControlVerb::Overlay, 0.0, false, ""},
    {"screenshot /tmp/a.png", ControlVerb::Screenshot, 0.0, false, "/tmp/a.png"},
    {"screenshot /tmp/with space.png", ControlVerb::Screenshot, 0.0, false, "/tmp/with space.png"},
};

struct BadLine {
    const char* line;
    // Searched for anywhere in the error, so it must not be empty: an empty piece would match even
    // a line that was accepted.
    const char* reason;  // a piece of the reason
};

// Verbs are case-sensitive. 1e400 is beyond a double's range, nan and inf are spellings strtod
// would accept, and 999999999 is an ordinary finite number, so seek has an upper limit as well as
// the lower one at 0.
constexpr BadLine kBadLines[] = {
    {"jump 3", "unknown command \"jump\""},
    {"PAUSE", "unknown command"},
    {"seek", "seek needs SECONDS"},
    {"seek -1", "seek wants seconds from 0"},
    {"seek 1e400", "seek wants seconds"},
    {"seek nan", "seek wants seconds"},
    {"seek inf", "seek wants seconds"},
    {"seek 12s", "seek wants seconds"},
    {"seek 1 2", "seek takes one argument"},
    {"seek 999999999", "seek wants seconds"},
    {"pause now", "pause takes no argument"},
    {"quit 0", "quit takes no argument"},
    {"overlay", "overlay needs on or off"},
    {"overlay maybe", "overlay wants on or off"},
    {"screenshot", "screenshot needs a PATH"},
    {"\x01\xff\xfe", "unknown command"},
};
} // namespace

TEST(ControlCommand, GoodLinesGiveTheirCommandAndArguments)
{
    for (const GoodLine& good : kGoodLines) {
        SCOPED_TRACE(good.line);
        ControlCommand command = ParseControlLine(good.line);
        EXPECT_EQ(command.error, "");
        EXPECT_EQ(command.verb, good.verb);
        EXPECT_DOUBLE_EQ(command.seconds, good.seconds);
        EXPECT_EQ(command.on, good.on);
        EXPECT_EQ(command.path, good.path);
    }
}

TEST(ControlCommand, BadLinesAreRefusedWithTheirReason)
{
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.line);
        ControlCommand command = ParseControlLine(bad.line);
        EXPECT_NE(command.error.find(bad.reason), std::string::npos) << command.error;
        // rfind from position 0 can match only at the start, so this checks the answer's prefix.
        EXPECT_EQ(ErrorAnswer(command.error).rfind("error ", 0), 0u);
    }
}

TEST(ControlCommand, ABlankLineIsNoCommandAndNoError)
{
    // A verb of None alone does not mean a refusal; the empty error tells a blank line from a bad
    // one.
    for (const char* line : {"", "   ", "\t\r"}) {
        ControlCommand command = ParseControlLine(line);
        EXPECT_EQ(command.verb, ControlVerb::None);
        EXPECT_EQ(command.error, "");
    }
}

TEST(ControlCommand, AVeryLongLineIsRefusedWhole)
{
    // 5000 nines overflow a double. Any reason will do here, while the long word below must be
    // called an unknown command.
    std::string line = "seek " + std::string(5000, '9');
    EXPECT_NE(ParseControlLine(line).error, "");
    EXPECT_NE(ParseControlLine(std::string(5000, 'x')).error.find("unknown command"), std::string::npos);
}
