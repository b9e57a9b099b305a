#pragma once
// What the studio tells the author: the loaders' messages of the last build, the files playing
// their last good version, the text timeline's faults and the notes since the build (the state
// shown now), and the history of all of them (the newest kept).
#include "common/KGL_Messages.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

class FileCache;

class StudioMessages : public MessageListener {
public:
    // `files` names the file being read when a loader speaks.
    explicit StudioMessages(const FileCache& files) : files(files) {}

    // A loader's message (MessageListener): "PATH: CAPTION: TEXT", once a build.
    void Heard(const char* text, const char* caption) override;
    // A build starts: its loaders' messages are gathered afresh and the notes cleared.
    void BeginBuild();
    // The build's messages become the state shown; the new ones join the history.
    void EndBuild();
    // A note for the author: the state shown (the last few) and the history.
    void Note(const std::string& text);
    // A note also written to stderr.
    void Report(const std::string& text);
    // A line shown for the whole session (what plays, when it is not what the author may expect),
    // also written to stderr.
    void Stand(const std::string& text);

    // The text timeline's faults now, replacing the last ones.
    void SetTimelineFaults(std::vector<std::string> faults) { timelineFaults = std::move(faults); }
    const std::vector<std::string>& TimelineFaults() const { return timelineFaults; }
    // A file playing its last good version, and why; Forget when it is read again.
    void PassOver(const std::string& path, const std::string& why) { passedOver[path] = why; }
    void ForgetPassedOver(const std::string& path) { passedOver.erase(path); }

    // What the last build's loaders said.
    const std::vector<std::string>& LastBuild() const { return loadMessages; }
    // The state shown: the last build's messages, the files passed over, the timeline's faults, the notes.
    std::vector<std::string> Current() const;
    const std::deque<std::string>& History() const { return history; }

private:
    void Remember(const std::string& text);

    const FileCache& files;
    std::vector<std::string> buildMessages;    // what the loaders said while the production was built
    std::vector<std::string> loadMessages;     // what they said in the last build
    std::vector<std::string> timelineFaults;   // what the text timeline's compiler says now
    std::vector<std::string> notes;            // notes since the last build
    std::vector<std::string> standing;         // lines shown for the whole session
    std::map<std::string, std::string> passedOver;  // files playing their last good version, and why
    std::deque<std::string> history;
};
