/*
 * Replaces files by writing the new bytes to a temporary file in the target's folder, flushing it
 * and renaming it over the target. For several files, a commit record goes to the disk between the
 * last temporary file and the first rename, and a later call reads it back, compares sizes and
 * hashes, and does the renames still missing. Nothing is shared in memory: the process id in file
 * names and in the record tells a running writer from a dead one. The order is what protects the
 * files: contents, then record, then renames, then folders, then removal of the record.
 */
#include "platform/KGL_AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// WriterOf parses names made with this prefix. Changing it would leave temporary files of earlier
// runs unrecognised, neither cleaned up nor accepted in a commit record.
constexpr const char kTemporaryPrefix[] = ".kaplo-tmp-";
// WriterOf finds the dot before the target's name by this length, so it must match the X's in
// CreateTemporaryFor's pattern.
constexpr size_t kUniqueLength = 6;  // mkstemps' XXXXXX
// Differs from the temporary prefix, so the clean-up of stale temporaries does not take a standing
// record for one.
constexpr const char kCommitPrefix[] = ".kaplo-commit.";
// ParseRecord wants exactly this first line; a record with any other header counts as damaged.
constexpr const char kCommitHeader[] = "kaplo commit 1";
// Ends the walk in FileBehindLinks when links form a circle.
constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit
// A longer record is not read at all and is then handled as a damaged one.
constexpr uintmax_t kLongestRecord = 64 * 1024;  // far more than two files' lines

std::string FolderOf(const std::string& path)
{
    // A bare name such as "a.k2d" has no parent path; "." makes it usable for opening and listing
    // the folder.
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string Reason(const std::string& path, const std::string& what, int code)
{
    return "cannot save " + path + ": " + what + " (" + std::strerror(code) + ")";
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    // write may take only part of the bytes, so each round goes on from what is done. An empty
    // span succeeds without a call.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before any byte was written; the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so one is supplied for the message the caller builds from
        // it.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new file gets the old one's permissions, or the usual ones for a new file.
void KeepMode(int fd, const std::string& path)
{
    // mkostemps makes files only their owner can read, so without this step a replaced file would
    // lose its access for others. fchmod is not subject to the umask: a new file gets exactly
    // 0644.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    else
        fchmod(fd, 0644);
}

void SyncFolder(const std::string& folder)
{
    // A rename lasts through a power cut only once the folder itself is flushed. Failure is not
    // reported, since by then the files have already changed.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool SyncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    // close may overwrite errno, which CommitTemporary puts in its message.
    const int code = errno;
    close(fd);
    errno = code;
    return synced;
}

// The current file as path.bak, the file itself untouched (a hard link, or a copy where links fail).
bool KeepBackup(const std::string& path, std::string& error)
{
    // A target that does not exist yet has nothing to keep, and that counts as success.
    if (access(path.c_str(), F_OK) != 0)
        return true;
    const std::string backup = path + ".bak";
    std::error_code code;
    // link refuses a name already taken, so the older backup goes first. The link then holds the
    // old contents: the later rename gives path a new file and leaves the old one under the .bak
    // name.
    fs::remove(backup, code);
    if (link(path.c_str(), backup.c_str()) == 0)
        return true;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, code);
    if (!code)
        return true;
    error = Reason(path, "cannot keep the previous version as " + backup, code.value());
    return false;
}

// The writer's process id in a temporary's name, 0 when the name is not one.
pid_t WriterOf(const std::string& name, const std::string& target)
{
    // For ".kaplo-tmp-412-Ab3xYz.a.k2d" the prefix is 11 long, the dash is at 14 and the dot at 14
    // + 1 + 6 = 21; what follows, "a.k2d", must equal target, and the result is 412.
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0)
        return 0;
    const size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix)
        return 0;
    pid_t pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        // The bound is tested before each multiplication, so the number stays below about a
        // thousand million and cannot overflow.
        if (name[i] < '0' || name[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    const size_t dot = dash + 1 + kUniqueLength;
    if (dot >= name.size() || name[dot] != '.')
        return 0;
    // An empty target accepts a temporary of any file, which IsTemporaryName uses.
    if (!target.empty() && name.compare(dot + 1, std::string::npos, target) != 0)
        return 0;
    return pid;
}

bool WriterIsGone(pid_t pid)
{
    // Signal 0 only asks whether the process exists. Only ESRCH means it is gone; a refusal for
    // lack of permission means it runs under another user. This process's own id counts as gone,
    // so it must be done with one temporary for a path before it makes the next.
    return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH);
}

// The record of a write of several files whose first file is path.
std::string CommitRecordOf(const std::string& path)
{
    // For "/d/a.k2d" this gives "/d/.kaplo-commit.a.k2d". The record can be found only through the
    // first file of the write, not through the others.
    return (fs::path(FolderOf(path)) / (kCommitPrefix + fs::path(path).filename().string())).string();
}

// FNV-1a over the bytes: tells the contents a commit record names from any other.
uint64_t ContentsHash(std::span<const uint8_t> bytes)
{
    // The multiplication is meant to wrap at 64 bits. Changing either constant would make records
    // already on disk disagree with their files.
    uint64_t hash = 14695981039346656037ull;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// "SIZE HASH" of bytes, as a commit record holds them.
std::string ContentsOf(std::span<const uint8_t> bytes)
{
    return std::to_string(bytes.size()) + " " + std::to_string(ContentsHash(bytes));
}

// "SIZE HASH" of the file at path when it is a regular file of the size `contents` names, else "".
std::string ContentsOfFile(const std::string& path, const std::string& contents)
{
    std::error_code code;
    // The size is the part before the space, "5" in "5 123". Comparing it first avoids reading and
    // hashing a file that cannot match.
    const std::string size = contents.substr(0, contents.find(' '));
    if (!fs::is_regular_file(path, code) || std::to_string(fs::file_size(path, code)) != size)
        return "";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? "" : ContentsOf(bytes);
}

// One planned rename. The contents describe the new bytes, so they fit the temporary file before
// the rename and the target after it.
struct CommitEntry {
    std::string temporary, target, contents;
};

// Writer 0 means not read yet; ParseRecord refuses a record that ends with it.
struct CommitRecord {
    pid_t writer = 0;
    std::vector<CommitEntry> entries;
};

std::string RecordText(pid_t writer, const std::vector<CommitEntry>& entries)
{
    // ParseRecord reads these lines back in this same order, one value to a line, so the two must
    // change together.
    std::string text = std::string(kCommitHeader) + "\nwriter " + std::to_string(writer) + "\n";
    for (const CommitEntry& e : entries)
        text += "temporary " + e.temporary + "\ntarget " + e.target + "\ncontents " + e.contents + "\n";
    return text;
}

// The value of a "KEY value" line, false when the line is another key's.
bool ValueOf(const std::string& line, const std::string& key, std::string& value)
{
    // The space is part of the comparison, and all after it is the value, so paths with spaces
    // survive: "target /d/my file" gives "/d/my file".
    if (line.compare(0, key.size() + 1, key + " ") != 0)
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

// On failure the entries read before the bad line stay in record, and FinishInterruptedWrite still
// uses their targets for its clean-up.
bool ParseRecord(const std::string& text, CommitRecord& record)
{
    std::istringstream in(text);
    std::string line, value;
    if (!std::getline(in, line) || line != kCommitHeader || !std::getline(in, line) || !ValueOf(line, "writer", value))
        return false;
    // Text without a number gives 0, which the last check refuses.
    record.writer = static_cast<pid_t>(std::atol(value.c_str()));
    CommitEntry entry;
    // An entry is three lines. The text may end between entries; an end inside one makes the whole
    // record invalid.
    while (std::getline(in, line)) {
        if (!ValueOf(line, "temporary", entry.temporary) || !std::getline(in, line) ||
            !ValueOf(line, "target", entry.target) || !std::getline(in, line) ||
            !ValueOf(line, "contents", entry.contents))
            return false;
        // A record names only temporary files of its targets, each in its target's own folder.
        const fs::path temporary(entry.temporary), target(entry.target);
        if (temporary.parent_path() != target.parent_path() ||
            WriterOf(temporary.filename().string(), target.filename().string()) == 0)
            return false;
        record.entries.push_back(entry);
    }
    return record.writer > 0 && !record.entries.empty();
}

// For a write given up before its first rename, while the targets still hold their old contents.
void RemoveTemporaries(const std::vector<std::string>& temporaries)
{
    for (const std::string& temporary : temporaries)
        unlink(temporary.c_str());
}

void SyncFoldersOf(const std::vector<std::string>& paths)
{
    // The set flushes a folder once even when several of the files lie in it.
    std::set<std::string> folders;
    for (const std::string& path : paths)
        folders.insert(FolderOf(path));
    for (const std::string& folder : folders)
        SyncFolder(folder);
}

} // namespace

bool IsTemporaryName(const std::string& name)
{
    return WriterOf(name, "") != 0;
}

void RemoveStaleTemporaries(const std::string& path)
{
    const std::string target = fs::path(path).filename().string();
    std::error_code code;
    // The error_code forms keep this from throwing: a folder that cannot be listed ends the loop,
    // and the clean-up is simply left undone.
    for (fs::directory_iterator it(FolderOf(path), code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        const pid_t writer = WriterOf(name, target);
        if (writer != 0 && WriterIsGone(writer)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

std::string CreateTemporaryFor(const std::string& path, std::string& error)
{
    RemoveStaleTemporaries(path);
    const std::string folder = FolderOf(path);
    const std::string name = fs::path(path).filename().string();
    const std::string suffix = "." + name;
    // For "out/a.mp4" in process 412 the pattern is "out/.kaplo-tmp-412-XXXXXX.a.mp4". mkostemps
    // is told the suffix length, 6 here, to find the X's in front of it.
    std::string pattern =
        (fs::path(folder) / (kTemporaryPrefix + std::to_string(getpid()) + "-XXXXXX" + suffix)).string();
    // mkostemps writes the chosen name into its argument, so it needs a writable buffer ending in
    // a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        error = Reason(path, "cannot create a file in " + folder, errno);
        return "";
    }
    KeepMode(fd, path);
    close(fd);
    return std::string(buffer.data());
}

bool CommitTemporary(const std::string& temporary, const std::string& path, std::string& error)
{
    // The flush must come before the rename; otherwise a crash could leave the target's name on
    // contents that never reached the disk.
    if (!SyncFile(temporary) || rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, "cannot rename " + temporary, errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

// A temporary file for path holding bytes, flushed to the disk; "" with the reason when it cannot be.
std::string WrittenTemporary(const std::string& path, std::span<const uint8_t> bytes, std::string& error)
{
    const std::string temporary = CreateTemporaryFor(path, error);
    if (temporary.empty())
        return "";
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written = fd >= 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // Keeps the reason of the failed step, since the close below may change errno.
    const int code = errno;
    // The file is closed even when writing failed, and a failing close counts as a failed write.
    // When written is true the close was what failed, so the message takes the current errno.
    if (fd < 0 || close(fd) != 0 || !written) {
        error = Reason(path, "cannot write " + temporary, written ? errno : code);
        unlink(temporary.c_str());
        return "";
    }
    return temporary;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error,
                         const AtomicWriteOptions& options)
{
    const std::string temporary = WrittenTemporary(path, bytes, error);
    if (temporary.empty())
        return false;
    if (options.beforeRename)
        options.beforeRename();
    // The backup waits until the new contents are safely on disk, so a failed write leaves an
    // earlier .bak alone.
    if (options.keepBackup && !KeepBackup(path, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, "cannot rename " + temporary, errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error,
                         const AtomicWriteOptions& options)
{
    return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error,
                               options);
}

std::string FileBehindLinks(const std::string& path)
{
    fs::path at(path);
    std::error_code code;
    for (int followed = 0; followed < kMostLinksFollowed && fs::is_symlink(at, code); ++followed) {
        // A link whose file does not exist yet still leads to that file's name, so a write creates
        // it there. If the link cannot be read, the path reached so far is the result.
        const fs::path to = fs::read_symlink(at, code);
        if (code)
            break;
        // A relative link counts from its own folder: "a/now.k2d" pointing to "../b/one.k2d" gives
        // "b/one.k2d".
        at = to.is_absolute() ? to : (at.parent_path() / to).lexically_normal();
    }
    return at.string();
}

bool CanCreateFilesIn(const std::string& folder)
{
    // Adding a name to a folder needs both write and search permission.
    return access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

bool FinishInterruptedWrite(const std::string& path, std::string& error)
{
    const std::string target = FileBehindLinks(path);
    const std::string recordPath = CommitRecordOf(target);
    // The record is itself written through a temporary file, which a killed writer may have left.
    RemoveStaleTemporaries(recordPath);
    std::error_code code;
    // symlink_status does not follow links, so even a link to nothing under the record's name is
    // noticed and dealt with.
    if (!fs::exists(fs::symlink_status(recordPath, code)))
        return true;
    std::ifstream in;
    // Anything else stays unopened, so a pipe cannot block the read; the text is then empty and
    // parses as damaged.
    if (fs::is_regular_file(fs::symlink_status(recordPath, code)) && fs::file_size(recordPath, code) <= kLongestRecord)
        in.open(recordPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    CommitRecord record;
    const bool parsed = ParseRecord(text, record);
    if (parsed && !WriterIsGone(record.writer))
        return true;  // its writer is at it now
    std::vector<std::string> pending, targets;
    std::string lost;
    // With two files and a writer killed after the first rename, entry one matches at its target
    // and needs nothing, while entry two matches at its temporary file and is pending. An entry
    // that matches at neither place is lost.
    for (const CommitEntry& e : record.entries) {
        targets.push_back(e.target);
        if (ContentsOfFile(e.temporary, e.contents) == e.contents)
            pending.push_back(e.temporary);
        else if (ContentsOfFile(e.target, e.contents) != e.contents)
            lost = e.target;
    }
    // One lost entry stops all the renames.
    bool finished = parsed && lost.empty();
    if (!parsed)
        error = "cannot finish the save recorded in " + recordPath + ": the record is damaged";
    else if (!lost.empty())
        error = "cannot finish the save recorded in " + recordPath + ": " + lost + " changed since";
    for (size_t i = 0; finished && i < record.entries.size(); ++i) {
        const CommitEntry& e = record.entries[i];
        if (std::find(pending.begin(), pending.end(), e.temporary) != pending.end() &&
            rename(e.temporary.c_str(), e.target.c_str()) != 0) {
            // Entries renamed before this point match at their targets next time, so repeating the
            // whole call is harmless.
            error = Reason(e.target, "cannot finish the save recorded in " + recordPath, errno);
            return false;  // the record stays for the next try
        }
    }
    // The renames are flushed before the record goes; otherwise a crash could undo a rename with
    // no record left to repeat it.
    SyncFoldersOf(targets);
    unlink(recordPath.c_str());
    SyncFolder(FolderOf(recordPath));
    for (const std::string& t : targets)
        RemoveStaleTemporaries(t);
    // A damaged record may have given no targets, so the file asked for is cleaned up separately.
    RemoveStaleTemporaries(target);
    return finished;
}

bool WriteFilesAtomically(std::span<const FileReplacement> files, std::string& error, const CommitPointHook& atPoint)
{
    const auto point = [&] {
        if (atPoint)
            atPoint();
    };
    if (files.empty())
        return true;
    std::vector<std::string> targets;
    for (const FileReplacement& file : files) {
        // Links are resolved once here, so that temporaries, backups, record and renames all work
        // on the same files.
        targets.push_back(FileBehindLinks(file.path));
        if (targets.back().find('\n') != std::string::npos) {
            error = "cannot save " + file.path + ": its name holds a line break";
            return false;
        }
    }
    std::string unfinished;
    // This must come before the new temporaries are made: making them removes those of a dead
    // writer, which an unfinished record still needs. A failure here does not stop the new write.
    FinishInterruptedWrite(targets.front(), unfinished);

    std::vector<std::string> temporaries;
    std::vector<CommitEntry> entries;
    for (size_t i = 0; i < files.size(); ++i) {
        temporaries.push_back(WrittenTemporary(targets[i], files[i].bytes, error));
        if (temporaries.back().empty()) {
            // The failed entry is an empty name; only the temporaries really made are removed.
            temporaries.pop_back();
            RemoveTemporaries(temporaries);
            return false;
        }
        // Absolute paths let a process with another working directory carry out the record.
        entries.push_back({fs::absolute(temporaries.back()).lexically_normal().string(),
                           fs::absolute(targets[i]).lexically_normal().string(), ContentsOf(files[i].bytes)});
    }
    point();
    // Backups come before the record, so a failure here can still give up with no target replaced.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].keepBackup && !KeepBackup(targets[i], error)) {
            RemoveTemporaries(temporaries);
            return false;
        }
    const std::string recordPath = CommitRecordOf(targets.front());
    // A single rename is already whole or not at all, so one file needs no record.
    const bool recorded = files.size() > 1;
    if (recorded) {
        // From here on the write goes forward: if this process dies, the record has enough to
        // finish it. While it lives, its id keeps other processes from acting on the record.
        if (!WriteFileAtomically(recordPath, RecordText(getpid(), entries), error)) {
            RemoveTemporaries(temporaries);
            return false;
        }
        point();
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (rename(temporaries[i].c_str(), targets[i].c_str()) != 0) {
            error = Reason(files[i].path, "cannot rename " + temporaries[i], errno);
            // If the second of three renames fails, the first target is already new, so going back
            // is no longer possible; the record and the other two temporaries stay.
            if (i > 0)
                return false;  // the record stays: the next write finishes this one
            RemoveTemporaries(temporaries);
            unlink(recordPath.c_str());
            return false;
        }
        point();
    }
    SyncFoldersOf(targets);
    if (recorded) {
        unlink(recordPath.c_str());
        SyncFolder(FolderOf(recordPath));
        point();
    }
    return true;
}
