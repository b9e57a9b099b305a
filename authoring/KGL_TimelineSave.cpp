#include "authoring/KGL_TimelineSave.h"

#include "engine/KGL_Production.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string Reason(const std::string& path, const std::string& what)
{
    return "cannot save " + path + ": " + what + " (" + std::strerror(errno) + ")";
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new file gets the old one's permissions, or the usual ones for a new file.
void KeepMode(int fd, const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    else
        fchmod(fd, 0644);
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The current file as path.bak, the file itself untouched (a hard link, or a copy where links fail).
bool KeepBackup(const std::string& path, std::string& error)
{
    if (access(path.c_str(), F_OK) != 0)
        return true;
    const std::string backup = path + ".bak";
    std::error_code code;
    fs::remove(backup, code);
    if (link(path.c_str(), backup.c_str()) == 0)
        return true;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, code);
    if (!code)
        return true;
    errno = code.value();
    error = Reason(path, "cannot keep the previous version as " + backup);
    return false;
}

} // namespace

TimelineSavePaths DefaultSavePaths(const std::string& timelinePath)
{
    return {timelinePath.empty() ? std::string("timeline.txt") : timelinePath, kScriptPath};
}

TimelineSavePaths SavePathsFor(const std::string& textPath)
{
    fs::path marks(textPath);
    marks.replace_extension(".bin");
    if (marks.string() == textPath)
        marks += ".bin";
    return {textPath, marks.string()};
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool backup, std::string& error,
                         const std::function<void()>& beforeRename)
{
    const std::string folder = FolderOf(path);
    std::string pattern = (fs::path(folder) / ("." + fs::path(path).filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = Reason(path, "cannot create a file in " + folder);
        return false;
    }
    const std::string temporary(name.data());
    KeepMode(fd, path);
    const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    const int savedErrno = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : savedErrno;
        error = Reason(path, "cannot write " + temporary);
        unlink(temporary.c_str());
        return false;
    }
    if (beforeRename)
        beforeRename();
    if (backup && !KeepBackup(path, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, "cannot rename " + temporary);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool TimelineSaver::Save(TimelineDoc& doc, const TimelineSavePaths& paths, std::string& error)
{
    const std::string text = doc.Text();
    const std::vector<uint8_t> marks = doc.MarksFile();
    const std::vector<uint8_t> textBytes(text.begin(), text.end());
    const std::pair<const std::string&, const std::vector<uint8_t>&> files[] = {{paths.text, textBytes},
                                                                              {paths.marks, marks}};
    for (const auto& [path, bytes] : files) {
        const bool backup = !backedUp.contains(path);
        if (!WriteFileAtomically(path, bytes, backup, error))
            return false;
        backedUp.insert(path);
    }
    doc.MarkSaved();
    return true;
}
