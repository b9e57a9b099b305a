#pragma once
// A file's stamp as the disk has it now: what tells one version of a file from the next.
#include "common/KGL_File.h"

#include <string>

// Absent when nothing is at path; otherwise its size, modification time and inode.
FileStamp StampOf(const std::string& path);
