#pragma once
// The product's message boxes and one-line notes. The engine never talks to the
// OS: a loader calls ShowMessage, which writes "CAPTION: TEXT" to stderr and
// hands the message to the sink the platform installed (a modal box in an
// interactive run, nothing in a headless one).

using MessageSink = void (*)(const char* text, const char* caption);

// Installs the sink that follows the stderr line; nullptr leaves only the line.
void SetMessageSink(MessageSink sink);
void ShowMessage(const char* text, const char* caption);
// One line on stderr (a newline is added); for the notes on damaged or odd data.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
