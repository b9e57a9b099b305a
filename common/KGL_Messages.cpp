/*
 * Prints messages to stderr; ShowMessage also hands its text to one receiver, while Warn only
 * prints.
 */
#include "common/KGL_Messages.h"

#include <cstdarg>
#include <cstdio>

namespace {
MessageSink currentSink = nullptr;
MessageListener* currentListener = nullptr;
} // namespace

void ListenToMessages(MessageListener* listener)
{
    currentListener = listener;
}

void SetMessageSink(MessageSink sink)
{
    currentSink = sink;
}

void ShowMessage(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // The listener takes precedence and silences the sink; once it is set back to null, the sink
    // receives messages again.
    if (currentListener)
        currentListener->Heard(text, caption);
    else if (currentSink)
        currentSink(text, caption);
}

void Warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
