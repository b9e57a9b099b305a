#pragma once
// The product's message boxes and one-line notes. The engine never talks to the
// OS: a loader calls ShowMessage, which writes "CAPTION: TEXT" to stderr and
// hands the message to the sink the platform installed (a modal box in an
// interactive run, nothing in a headless one).

using MessageSink = void (*)(const char* text, const char* caption);

// Installs the sink that follows the stderr line; nullptr leaves only the line.
void SetMessageSink(MessageSink sink);

// Whoever takes the messages for a while in place of the sink (the studio lists them).
class MessageListener {
public:
    virtual ~MessageListener() = default;
    virtual void Heard(const char* text, const char* caption) = 0;
};
// The listener that takes the messages from now on, in place of the sink; nullptr: the sink again.
void ListenToMessages(MessageListener* listener);
void ShowMessage(const char* text, const char* caption);
// One line on stderr (a newline is added); for the notes on damaged or odd data.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
