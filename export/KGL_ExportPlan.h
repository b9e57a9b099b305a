#pragma once
// --export-plan DIR: the segments of an export written as a job for a cluster, to be submitted as
// it is: one command line per segment, a Slurm batch script with a job array (the array index picks
// the segment) and a join job that waits for it (afterok), a Kubernetes Indexed Job (the completion
// index picks the segment) with the join as a second Job, and a README saying how to submit, watch
// and resume. Every worker needs kaplo and the production on the same paths as here (a shared folder).
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

#include <string>

// Writes the plan; 0, or 1 with one line on stderr (nothing written) when DIR holds something else.
int WriteExportPlan(const DisplayOptions& options, const RunOptions& run, const char* musicPath);
