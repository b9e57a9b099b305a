#pragma once
// Files replaced whole or not at all, the one way kaplo writes a file over another. A writer's
// temporary file lies in the target's own folder as ".kaplo-tmp-PID-XXXXXX.NAME" (the name last,
// so a program that picks a format by the extension sees the target's); it is flushed to the
// disk, renamed over the target, and the folder is flushed too. A temporary file left by a
// writer that died is removed by the next writer of the same NAME.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct AtomicWriteOptions {
    bool keepBackup = false;           // the file replaced (if any) is kept as NAME.bak first
    std::function<void()> beforeRename;  // runs once the temporary file is whole and flushed
};

// Writes bytes over path; false with the reason ("cannot save PATH: ...") and the old file
// untouched on any failure.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error,
                         const AtomicWriteOptions& options = {});
// The same for a text.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error,
                         const AtomicWriteOptions& options = {});

// A new, empty temporary file for path, for a writer that fills it itself (ffmpeg); empty with
// the reason when none can be made. Stale temporaries of path are removed first.
std::string CreateTemporaryFor(const std::string& path, std::string& error);
// Flushes a filled temporary file, renames it over path and flushes the folder; the temporary
// file is removed when that fails.
bool CommitTemporary(const std::string& temporary, const std::string& path, std::string& error);
// Temporaries of path whose writer is no longer running (or ran as this process before) go.
void RemoveStaleTemporaries(const std::string& path);
// True when name is a temporary of this writer's pattern (".kaplo-tmp-PID-XXXXXX.NAME").
bool IsTemporaryName(const std::string& name);
