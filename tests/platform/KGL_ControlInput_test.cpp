// The control channel's framing on real files and named pipes: a line ends at a newline or at
// the end of the input, a line longer than kLongestControlLine is handed over once as too long
// with the lines after it whole, the same however the bytes arrive; answers go to PATH.out.
#include "platform/KGL_ControlInput.h"

#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr auto kLineLimit = std::chrono::seconds(20);

// Every line the input hands over until it ends (a file) or until `count` lines came (a pipe).
std::vector<ControlLine> TakeLines(ControlInput& input, size_t count)
{
    std::vector<ControlLine> lines;
    const auto giveUp = std::chrono::steady_clock::now() + kLineLimit;
    while (lines.size() < count && !input.Ended() && std::chrono::steady_clock::now() < giveUp) {
        ControlLine line;
        if (input.TakeLine(line))
            lines.push_back(line);
        else
            input.Wait(100);
    }
    return lines;
}

std::string FreshPath(const std::string& name)
{
    const std::string path = TempPath(name);
    fs::remove(path);
    fs::remove(path + ".out");
    return path;
}

void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(wrote, 0);
        done += static_cast<size_t>(wrote);
    }
}

const std::string kLongest(kLongestControlLine, 'a');

// A line of exactly kLongestControlLine bytes is taken; one byte more is refused, once, and the
// lines around it arrive whole.
TEST(ControlInput, ALineLongerThanTheLimitIsHandedOverOnceAsTooLong)
{
    EXPECT_EQ(kLongestControlLine, 4096u);
    const struct {
        std::string bytes;
        std::vector<ControlLine> lines;
        const char* what;
    } cases[] = {
        {"status\n" + kLongest + "\nquit\n", {{"status", false}, {kLongest, false}, {"quit", false}}, "at the limit"},
        {"status\n" + kLongest + "b\nquit\n", {{"status", false}, {"", true}, {"quit", false}}, "one byte over"},
        {std::string(50000, 'c') + "\nquit", {{"", true}, {"quit", false}}, "over several reads, the last line unended"},
        {kLongest + "b", {{"", true}}, "too long at the end of the input"},
        {"\npause\n\n", {{"", false}, {"pause", false}, {"", false}}, "blank lines are lines"},
    };
    for (const auto& c : cases) {
        const std::string path = FreshPath("control-file");
        std::ofstream(path, std::ios::binary) << c.bytes;
        ControlInput input;
        std::string error;
        ASSERT_TRUE(input.Open(path, error)) << error;
        EXPECT_TRUE(input.AnswersPath().empty());  // a plain file has no answers pipe
        const std::vector<ControlLine> lines = TakeLines(input, SIZE_MAX);
        EXPECT_TRUE(input.Ended()) << c.what;
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].tooLong, c.lines[i].tooLong) << c.what << ", line " << i;
            EXPECT_EQ(lines[i].text, c.lines[i].text) << c.what << ", line " << i;
        }
    }
}

// Through a named pipe, in pieces that split the lines anywhere, the lines are the same; the
// pipe never ends while kaplo holds it, and the answers come out on PATH.out one line each.
TEST(ControlInput, ANamedPipeFramesLinesHoweverTheBytesArriveAndAnswersOnItsOutPipe)
{
    const std::string path = FreshPath("control-pipe");
    ControlInput input;
    std::string error;
    ASSERT_TRUE(input.Open(path, error)) << error;
    EXPECT_EQ(input.AnswersPath(), path + ".out");
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    const std::string bytes = "seek 1:23.5\n" + kLongest + "x\nstatus\n" + kLongest + "\n";
    const size_t pieces[] = {3, 9, 4000, 1, 200, 6, 1};
    size_t at = 0;
    std::vector<ControlLine> lines;
    for (const size_t piece : pieces) {
        WriteAll(writer, bytes.substr(at, piece));
        at += piece;
        ControlLine line;
        while (input.TakeLine(line))
            lines.push_back(line);
    }
    WriteAll(writer, bytes.substr(at));
    close(writer);  // a writer going away does not end a named pipe
    const std::vector<ControlLine> rest = TakeLines(input, 4 - lines.size());
    lines.insert(lines.end(), rest.begin(), rest.end());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "seek 1:23.5");
    EXPECT_TRUE(lines[1].tooLong);
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "status");
    EXPECT_FALSE(lines[2].tooLong);
    EXPECT_EQ(lines[3].text, kLongest);
    EXPECT_FALSE(input.Ended());

    const int reader = open(input.AnswersPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    input.Answer("ok first\nok second");
    std::string answers;
    const auto giveUp = std::chrono::steady_clock::now() + kLineLimit;
    while (answers != "ok first\nok second\n" && std::chrono::steady_clock::now() < giveUp) {
        pollfd entry{reader, POLLIN, 0};
        poll(&entry, 1, 100);
        char chunk[256];
        const ssize_t got = read(reader, chunk, sizeof chunk);
        if (got > 0)
            answers.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(answers, "ok first\nok second\n");
    close(reader);
}

// A writer that closes the pipe in the middle of a line leaves that line cut off, handed over once
// after the whole lines before it; the next writer's first line arrives as it was written.
TEST(ControlInput, ALineItsWriterLeftUnfinishedIsCutOffNotJoinedToTheNextWriters)
{
    const std::string path = FreshPath("control-cut");
    ControlInput input;
    std::string error;
    ASSERT_TRUE(input.Open(path, error)) << error;
    std::vector<ControlLine> lines;
    for (const std::string& bytes : {std::string("status\nsee"), std::string("k 1\nplay"), kLongest + "x"}) {
        const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        WriteAll(writer, bytes);
        close(writer);
        // The next writer comes only once this one's cut-off line was handed over.
        const size_t before = lines.size();
        const auto giveUp = std::chrono::steady_clock::now() + kLineLimit;
        while ((lines.empty() || !lines.back().cutOff || lines.size() == before) &&
               std::chrono::steady_clock::now() < giveUp) {
            ControlLine line;
            if (input.TakeLine(line))
                lines.push_back(line);
            else
                input.Wait(100);
        }
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "status");
    EXPECT_TRUE(lines[1].cutOff);
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "k 1") << "the first writer's \"see\" was joined to it";
    EXPECT_FALSE(lines[2].cutOff);
    EXPECT_TRUE(lines[3].cutOff);
    EXPECT_TRUE(lines[4].cutOff) << "a too long line cut off by its writer is cut off once";
    EXPECT_FALSE(lines[4].tooLong);
    EXPECT_FALSE(input.Ended());
    // The pipe goes on taking writers.
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    WriteAll(writer, "status\n");
    const std::vector<ControlLine> last = TakeLines(input, 1);
    close(writer);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].text, "status");
}

} // namespace
