#pragma once
// The control channel: commands come in on standard input ("-") or a named pipe, read
// without ever blocking the player, and are handed over one line at a time; answers go
// out one line each on stdout and, with a named pipe, on a second pipe PATH.out as well,
// so the tool writing the commands can read its answers there.
//
// A line is framed the same however its bytes arrive: it ends at a newline (or at the end
// of the input), and a line longer than kLongestControlLine is handed over once, marked
// too long, its bytes dropped as they come. The input is read a bounded amount at a time
// and only once every line already read was taken (each owes an answer first). On a named
// pipe a line belongs to one writer: what a writer leaves without its newline when it closes
// the pipe is handed over once as cut off, never joined to the next writer's first line (a
// writer that opens the pipe before the last one's going was seen shares its bytes: a pipe keeps
// no mark of who wrote what).
#include <cstddef>
#include <string>

constexpr size_t kLongestControlLine = 4096;

struct ControlLine {
    std::string text;      // without its newline; empty when too long
    bool tooLong = false;  // longer than kLongestControlLine
    bool cutOff = false;   // its writer closed the named pipe before the line's end; text empty
};

class ControlInput {
public:
    ControlInput() = default;
    virtual ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // "-" reads standard input; another path is a named pipe (made when missing), and its
    // answers also go to the named pipe PATH.out (made when missing). False (reason in
    // error) when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return fd >= 0; }
    // Takes one line when one has arrived (reading at most one bounded chunk to find it).
    bool TakeLine(ControlLine& line);
    // Sends one answer line (stdout, and the answers pipe when there is one). Answers
    // nobody reads from the pipe are dropped, oldest first, once it is full.
    void Answer(const std::string& answer);
    // Waits at most `milliseconds` for input to arrive (at once when a line is waiting).
    void Wait(int milliseconds);
    // True once standard input has ended and every line was taken (a named pipe never
    // ends: kaplo holds it open itself, so its writers may come and go).
    bool Ended() const { return ended && pending.empty() && !overlong; }
    // The path of the answers pipe, empty without one.
    const std::string& AnswersPath() const { return answersPath; }

private:
    bool ReadChunk();
    bool TakeFramedLine(ControlLine& line);
    void WriteAnswerPipe(const std::string& line);
    void ReopenAfterTheWritersLeft();

    int fd = -1;
    int holdFd = -1;  // a named pipe's second reading end, so writers always find a reader
    std::string pipePath;
    bool ownsDescriptor = false;
    bool ended = false;
    bool writersLeft = false;  // every writer of the named pipe closed it since the last read
    bool overlong = false;  // the line being read is too long: its bytes are dropped up to its end
    std::string pending;
    int answersFd = -1;
    std::string answersPath;
};
