#include "tools/inspect/KGL_Inspect.h"

int InspectK3D(const char* path, bool)
{
    std::fprintf(stderr, "%s: this file type cannot be inspected yet\n", path);
    return 1;
}
