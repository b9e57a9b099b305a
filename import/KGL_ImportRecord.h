#pragma once
// escena/imports.json: for every file an import wrote, where it came from and with which
// options, and the source's size and modification time then, so a changed source can be
// imported again. One entry a written file; a new import of the same file replaces its entry.
#include "common/KGL_Json.h"

#include <string>
#include <vector>

struct ImportEntry {
    std::string target;  // the file written, relative to the production's folder
    std::string kind;    // "scene", "picture" or "sprites"
    std::string source;  // the source's absolute path
    JsonValue options = JsonValue::Object();  // slot, fps, scale, picture ... as given
};

// The size and modification time of a source as the record keeps them: a file's own, or for a
// folder its files' sizes together and the newest time; false when nothing is there.
bool StampSource(const std::string& path, long long& size, long long& modified);

// The entries of a record's text (none when it is not a record).
std::vector<ImportEntry> ImportEntries(const std::string& text);

// The record's text with the entry put in (its source's size and time read now); false with
// the reason when the source cannot be stamped. A record that is not JSON is started again.
bool RecordImport(const std::string& currentText, const ImportEntry& entry, std::string& text, std::string& problem);
