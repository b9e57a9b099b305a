/*
 * Fills a stamp from a single stat call, which follows symbolic links; when that call fails for
 * whatever reason, the default-constructed stamp is returned.
 */
#include "platform/KGL_FileStamp.h"

#include <sys/stat.h>

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.present = true;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    return stamp;
}
