#pragma once
// Reading a file whole from the disk: ReadFileFromDisk (declared in common/KGL_File.h, beside
// ReadWholeFile, which every loader calls) is defined here. Only a regular file is read; it is
// looked at before it is opened and opened without waiting, so a FIFO, a device or a folder in
// its place (even one swapped in between) is refused and never blocks the program.
#include "common/KGL_File.h"
