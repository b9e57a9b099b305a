#pragma once
// The processor cores this process may run on.

// The cores of the process's affinity mask (a run pinned with taskset counts only its own), at least 1.
int AvailableCores();
