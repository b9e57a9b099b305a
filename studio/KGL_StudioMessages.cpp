/*
 * Gathers loader messages during a build and publishes them when it ends, while notes and standing
 * lines show at once. BeginBuild and EndBuild must bracket each build; until EndBuild, Current
 * still shows the previous build's messages.
 */
#include "studio/KGL_StudioMessages.h"

#include "common/KGL_File.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr size_t kHistoryKept = 200;
constexpr size_t kNotesKept = 4;

void AddUnique(std::vector<std::string>& list, const std::string& text)
{
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}
} // namespace

void StudioMessages::Heard(const char* text, const char* caption)
{
    // The path prefix is left out when the file cache has no last path.
    const std::string& path = files.LastPath();
    AddUnique(buildMessages, (path.empty() ? "" : path + ": ") + caption + ": " + text);
}

void StudioMessages::Remember(const std::string& text)
{
    history.push_back(text);
    while (history.size() > kHistoryKept)
        history.pop_front();
}

void StudioMessages::Note(const std::string& text)
{
    notes.push_back(text);
    // Only the shown list drops its oldest note at the fifth; the history still gets every one.
    if (notes.size() > kNotesKept)
        notes.erase(notes.begin());
    Remember(text);
}

void StudioMessages::Report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Note(text);
}

void StudioMessages::Stand(const std::string& text)
{
    std::fprintf(stderr, "kaplo: %s\n", text.c_str());
    std::fflush(stderr);
    // A repeated line is shown once, yet goes to stderr and the history each time.
    AddUnique(standing, text);
    Remember(text);
}

void StudioMessages::BeginBuild()
{
    buildMessages.clear();
    notes.clear();
}

void StudioMessages::EndBuild()
{
    // Compared with the previous build before that list is replaced, so a fault that persists over
    // rebuilds enters the history once.
    for (const std::string& message : buildMessages)
        if (std::find(loadMessages.begin(), loadMessages.end(), message) == loadMessages.end())
            Remember(message);
    loadMessages = buildMessages;
}

std::vector<std::string> StudioMessages::Current() const
{
    std::vector<std::string> shown = standing;
    shown.insert(shown.end(), loadMessages.begin(), loadMessages.end());
    for (const auto& [path, message] : passedOver)
        shown.push_back(message);
    shown.insert(shown.end(), timelineFaults.begin(), timelineFaults.end());
    shown.insert(shown.end(), notes.begin(), notes.end());
    return shown;
}
