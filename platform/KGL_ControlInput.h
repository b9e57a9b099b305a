#pragma once
// The control channel's input: standard input ("-") or a named pipe, read without
// ever blocking the player, handed over one line at a time.
#include <string>

class ControlInput {
public:
    ControlInput() = default;
    virtual ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // "-" reads standard input; another path is a named pipe (made when missing). False
    // (reason in error) when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return fd >= 0; }
    // Takes one complete line (without its newline) when one has arrived.
    bool TakeLine(std::string& line);
    // Waits at most `milliseconds` for input to arrive.
    void Wait(int milliseconds) const;
    // True once standard input has ended (a pipe never ends: kaplo holds it open itself).
    bool Ended() const { return ended; }
    int Descriptor() const { return fd; }

private:
    void ReadAvailable();

    int fd = -1;
    bool ownsDescriptor = false;
    bool ended = false;
    std::string pending;
};
