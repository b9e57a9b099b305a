/*
 * Steps one shared state modulo 2^32; bits 16..30 are the draw.
 */
#include "common/KGL_Random.h"

#include <cstdint>

namespace {
uint32_t randState = 1;
}

int Rand()
{
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7fff);
}

void ResetRand()
{
    randState = 1;
}
