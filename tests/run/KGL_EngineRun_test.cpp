// A fresh engine starts in the state of one in static storage: every member that has no
// initial value of its own is zero, whatever the memory it was made in held before. This
// program's allocations are filled with a pattern, so a member left unset shows as one.
#include "engine/KGL_DemoEngine.h"
#include "run/KGL_EngineRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The replacements below allocate with malloc; GCC cannot see that the engine's delete frees it so.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0xA5, size);
    return block;
}

// The blocks come from malloc, so they go back to free.
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {
// Two engines of static storage: the words that differ between them hold addresses (members
// pointing into the engine itself) and are left out of the comparison.
DemoEngine staticEngine, otherStaticEngine;
constexpr size_t kWord = sizeof(void*);
static_assert(alignof(DemoEngine) >= kWord, "the engine's words are its pointers' places");

uint64_t WordAt(const DemoEngine& engine, size_t index)
{
    uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&engine) + index * kWord, kWord);
    return word;
}
} // namespace

TEST(EngineRun, AFreshEngineHoldsTheBytesOfAStaticOneInMemoryThatHeldOthers)
{
    const size_t words = sizeof(DemoEngine) / kWord;
    for (int round = 0; round < 2; ++round) {  // the second one is made where the first one was
        const std::unique_ptr<DemoEngine> fresh = FreshEngine();
        size_t compared = 0, differing = 0, first = 0;
        for (size_t i = 0; i < words; ++i) {
            if (WordAt(staticEngine, i) != WordAt(otherStaticEngine, i))
                continue;
            ++compared;
            if (WordAt(*fresh, i) != WordAt(staticEngine, i) && differing++ == 0)
                first = i * kWord;
        }
        EXPECT_GT(compared, words / 2);
        EXPECT_EQ(differing, 0u) << "the first at byte " << first << " of " << sizeof(DemoEngine);
    }
}

TEST(EngineRun, AFreshEngineStartsWithTheTimelineResetAndTheDrimLightRange)
{
    const std::unique_ptr<DemoEngine> fresh = FreshEngine();
    EXPECT_EQ(fresh->timeline.MarkCount(), 0);
    EXPECT_EQ(fresh->timeline.LastFiredEvent(), -1);
    EXPECT_FLOAT_EQ(fresh->lightBase, 50.0f);
    EXPECT_EQ(fresh->files, nullptr);
    EXPECT_EQ(fresh->currentScene, kSceneDrim);
    EXPECT_EQ(fresh->TextureCount(), 0u);
}
