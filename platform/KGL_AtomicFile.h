#pragma once
// Files replaced whole or not at all, the one way kaplo writes a file over another. A writer's
// temporary file lies in the target's own folder as ".kaplo-tmp-PID-XXXXXX.NAME" (the name last,
// so a program that picks a format by the extension sees the target's); it is flushed to the
// disk, renamed over the target, and the folder is flushed too. A temporary file left by a
// writer that died is removed by the next writer of the same NAME.
//
// Several files replaced together (WriteFilesAtomically) are all replaced or none: each is
// written to its temporary file and flushed first; then a commit record ".kaplo-commit.NAME"
// beside the first file (flushed, itself written atomically) lists every temporary file, its
// target and its contents' size and hash; then the temporary files are renamed over their
// targets and the record is removed. A writer killed before the record stands leaves every old
// file; one killed after it leaves a record that the next write of the same first file, or
// FinishInterruptedWrite, carries out: each temporary file still there is renamed into place,
// so the files are all new. A target that is a symbolic link is written through the link: the
// file it points to is replaced and the link stays.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// A point of a write of several files, for tests that stop a writer there (the hook's count).
using CommitPointHook = std::function<void()>;

struct AtomicWriteOptions {
    bool keepBackup = false;           // the file replaced (if any) is kept as NAME.bak first
    std::function<void()> beforeRename;  // runs once the temporary file is whole and flushed
};

// One file of a write of several.
struct FileReplacement {
    std::string path;
    std::span<const uint8_t> bytes;
    bool keepBackup = false;  // the file replaced (if any) is kept as NAME.bak first
};

// Replaces every file of `files` or none of them (see above); false with the reason ("cannot save
// PATH: ...") and every old file as it was on any failure before the first rename. `atPoint` runs
// after each step: the temporary files whole, the commit record standing, each rename, the
// record removed.
bool WriteFilesAtomically(std::span<const FileReplacement> files, std::string& error,
                          const CommitPointHook& atPoint = {});
// Carries out the commit record a killed writer left beside path (the first file of its write),
// then removes the temporary files of path its writers left; false with the reason when the
// record cannot be carried out (its files changed since, or it is not a record a writer of ours
// leaves: not a regular file, damaged, or naming a temporary file outside its target's folder),
// and the record is dropped then. A record whose writer still runs is left to it.
bool FinishInterruptedWrite(const std::string& path, std::string& error);
// The file a write of path replaces: path itself, or the file a symbolic link at path points to.
std::string FileBehindLinks(const std::string& path);
// True when this process can make files in folder (its permissions and its file system's).
bool CanCreateFilesIn(const std::string& folder);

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
