/*
 * Keeps one process-wide probe, copied in by SetDrawProbe, and forwards pass marks to its
 * callback.
 */
#include "common/KGL_DrawProbe.h"

namespace {
DrawProbe current;
}

void SetDrawProbe(const DrawProbe& probe)
{
    current = probe;
}

bool DrawProbeSet()
{
    return current.passEnded != nullptr;
}

void MarkDrawPass(const char* pass, const char* detail)
{
    if (current.passEnded)
        current.passEnded(current.context, pass, detail);
}
