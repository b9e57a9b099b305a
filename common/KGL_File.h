#pragma once
// Whole-file reading: loaders read a file once into memory and parse it with ByteReader.
// A loader handed a FileCache reads through it, so a production can be built again and again
// (a studio seek) without touching the disk.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FileCache;

// The most any file is read whole: far beyond every production file (scenes, pictures, marks,
// timelines, the music), so a file this large is a mistake, not a production.
inline constexpr uint64_t kLargestReadFile = uint64_t(1) << 30;

// Why a whole file was not read.
enum class FileFault {
    None,
    Missing,     // nothing at the path (or a folder on the way is missing)
    Unreadable,  // there, but opening or reading it failed
    NotAFile,    // a FIFO, a directory, a device or a socket: only regular files are read
    TooLarge,    // larger than kLargestReadFile
};

// The outcome of a whole-file read: true when every byte was read.
struct FileRead {
    FileFault fault = FileFault::None;
    std::string kind;   // what the path is when it is NotAFile: "a FIFO", "a directory", ...
    uint64_t size = 0;  // the size seen when it is TooLarge
    explicit operator bool() const { return fault == FileFault::None; }
    // The file is there but is no file to read: what a loader names rather than "missing".
    bool Refused() const { return fault == FileFault::NotAFile || fault == FileFault::TooLarge; }
    // "is a FIFO, not a regular file", "is too large: N bytes (a file read whole is at most M)",
    // "is missing", "cannot be read"; empty when read.
    std::string Why() const;
    // The path and Why: "PATH is a FIFO, not a regular file".
    std::string Problem(const std::string& path) const { return path + " " + Why(); }
};

// Reads the whole regular file at path (a link to one is followed) into out; anything else,
// or a file larger than kLargestReadFile, is refused without being read (out left empty).
// Opening never blocks. With a cache the read goes through it (see FileCache).
FileRead ReadWholeFile(const char* path, std::vector<uint8_t>& out, FileCache* cache = nullptr);

// The disk's side of ReadWholeFile, the one place a file is opened to be read whole
// (platform/KGL_FileRead.cpp, where the operating system is called).
FileRead ReadFileFromDisk(const char* path, std::vector<uint8_t>& out);

// What tells one version of a file from the next: absent, or its size, time and inode.
struct FileStamp {
    bool present = false;
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// How a cache learns a file's stamp (platform/KGL_FileStamp's StampOf reads it from the disk).
using StampReader = FileStamp (*)(const std::string& path);

// The files one run has read, kept whole in memory (a file that could not be read is
// remembered as missing). Paths are the loaders' own, relative to the working directory.
class FileCache {
public:
    explicit FileCache(StampReader stampOf) : stampOf(stampOf) {}
    virtual ~FileCache() = default;

    // From memory after the first time; the first time from disk.
    FileRead Read(const std::string& path, std::vector<uint8_t>& out);
    // Every file whose stamp is no longer the one it was read with is forgotten (read
    // again on its next use); answers their paths, in path order.
    std::vector<std::string> ForgetChanged();
    // The files whose stamp is no longer the one they were read with (nothing is forgotten).
    std::vector<std::string> Changed() const;
    // The bytes kept for path; false when it was not read or could not be.
    bool Cached(const std::string& path, std::vector<uint8_t>& bytes) const;
    // Reads of path answer these bytes, and the file on disk as it is now counts as read:
    // a version that would not load is passed over until the file changes again.
    void Keep(const std::string& path, std::vector<uint8_t> bytes);
    // The path of the last Read (the file a loader's message is about).
    const std::string& LastPath() const { return lastPath; }
    // Every path read so far, missing ones included: the files a watcher looks at.
    std::vector<std::string> Paths() const;
    // Reads of path answer these bytes instead of the file's until the next Override or
    // Clear; such an entry is not watched.
    void Override(const std::string& path, std::vector<uint8_t> bytes);
    // Forgets every file, overridden ones included.
    void Clear() { entries.clear(); }

private:
    struct Entry {
        FileStamp stamp;
        FileRead read;
        bool overridden = false;
        std::vector<uint8_t> bytes;
    };
    StampReader stampOf;
    std::map<std::string, Entry> entries;
    std::string lastPath;
};
