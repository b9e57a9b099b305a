#pragma once
// The scratch folder of a test program: made on first use under $TMPDIR (or /tmp) as
// kaplo-test-PID-XXXXXX, and removed with everything in it when the program ends, whether
// its tests passed or failed. Under ctest every test is a program of its own, so every test
// gets a fresh folder. The folder is held by a lock for the program's life: a program that
// starts removes the folders of test programs that were killed or crashed (whose lock nobody
// holds any more), so those leave nothing behind either.
#include <string>

// The folder, made when first asked for.
const std::string& ScratchFolder();
// Removes the folder and everything in it now (a later ScratchFolder makes a new one).
void RemoveScratchFolder();
// The folder a child process gets as its TMPDIR: inside the scratch folder, so whatever a
// killed child left in its own temporary folder goes with it.
std::string ChildTemporaryFolder();
// Removes the scratch folders of test programs that no longer run, under `parent`.
void RemoveAbandonedScratchFolders(const std::string& parent);
