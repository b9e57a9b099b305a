#include "platform/KGL_HeapUse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

size_t HeapBytesInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks in the arenas, and the blocks mapped on their own
#else
    return 0;
#endif
}
