/*
 * Serves whole-file reads straight from disk or through a cache that keeps each outcome under its
 * path string. Entries come from Read, Keep or Override, and a stamp from the injected reader
 * later tells whether the disk has moved on. Changed and ForgetChanged make that comparison; the
 * latter also erases what differs, so the next Read goes to disk.
 */
#include "common/KGL_File.h"


std::string FileRead::Why() const
{
    switch (fault) {
    case FileFault::None: break;
    case FileFault::Missing: return "is missing";
    case FileFault::Unreadable: return "cannot be read";
    case FileFault::NotAFile: return "is " + kind + ", not a regular file";
    case FileFault::TooLarge:
        return "is too large: " + std::to_string(size) + " bytes (a file read whole is at most " +
               std::to_string(kLargestReadFile) + ")";
    }
    return "";
}

FileRead ReadWholeFile(const char* path, std::vector<uint8_t>& out, FileCache* cache)
{
    if (cache)
        return cache->Read(path, out);
    return ReadFileFromDisk(path, out);
}

FileRead FileCache::Read(const std::string& path, std::vector<uint8_t>& out)
{
    auto found = entries.find(path);
    if (found == entries.end()) {
        Entry entry;
        entry.stamp = stampOf(path);  // before reading: a write during the read shows as a change
        entry.read = ReadFileFromDisk(path.c_str(), entry.bytes);
        found = entries.emplace(path, std::move(entry)).first;
    }
    // A copy, so the caller can alter its bytes without touching the cached ones.
    out = found->second.bytes;
    lastPath = path;
    return found->second.read;
}

std::vector<std::string> FileCache::Changed() const
{
    std::vector<std::string> changed;
    for (const auto& [path, entry] : entries)
        if (!entry.overridden && !(stampOf(path) == entry.stamp))
            changed.push_back(path);
    return changed;
}

bool FileCache::Cached(const std::string& path, std::vector<uint8_t>& bytes) const
{
    const auto found = entries.find(path);
    if (found == entries.end() || !found->second.read)
        return false;
    bytes = found->second.bytes;
    return true;
}

void FileCache::Keep(const std::string& path, std::vector<uint8_t> bytes)
{
    Entry& entry = entries[path];
    entry.stamp = stampOf(path);
    entry.read = FileRead{};
    // Puts a path that was overridden back under the stamp comparison.
    entry.overridden = false;
    entry.bytes = std::move(bytes);
}

std::vector<std::string> FileCache::ForgetChanged()
{
    std::vector<std::string> changed;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.overridden || stampOf(it->first) == it->second.stamp) {
            ++it;
            continue;
        }
        // The path is copied out first because the key dies with its entry; erase then hands back
        // the next iterator, hence no increment here.
        changed.push_back(it->first);
        it = entries.erase(it);
    }
    return changed;
}

std::vector<std::string> FileCache::Paths() const
{
    std::vector<std::string> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.first);
    return paths;
}

void FileCache::Override(const std::string& path, std::vector<uint8_t> bytes)
{
    // The stamp stays as it was, or absent for a new entry; nothing compares it while the
    // overridden flag is set.
    Entry& entry = entries[path];
    entry.read = FileRead{};
    entry.overridden = true;
    entry.bytes = std::move(bytes);
}
