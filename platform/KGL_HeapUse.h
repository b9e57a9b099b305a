#pragma once
// What the program's heap holds, as the C library counts it: the bytes handed out by
// malloc and not yet freed (not the pages the process keeps, which also count what a
// freed block leaves behind). 0 where the C library does not say.
#include <cstddef>

size_t HeapBytesInUse();
