#pragma once
// The headless GL fixture every drawing test shares: one EGL context per test
// program, a frame of the asked size, and pixel read-back.
#include "platform/KGL_HeadlessGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class GLTest : public ::testing::Test {
protected:
    // Makes the shared context current with a cleared width × height frame bound; skips nothing:
    // a missing context fails the test.
    void UseFrame(int width, int height);
    void SetUp() override { UseFrame(64, 64); }

    Rgb Pixel(int x, int yFromTop);  // reads one pixel, y counted from the top row
    std::vector<uint8_t> Frame();    // the whole frame, RGB, top row first
    FrameTarget& Target();           // the frame UseFrame bound
    int width = 0;
    int height = 0;
};

// A 128 × 128 frame in the state a scene pass starts from: no fog, blending or sphere mapping,
// depth writes on with GL_LESS.
class SceneFrameTest : public GLTest {
protected:
    void SetUp() override;
};

// The path of a file in the test program's scratch folder (KGL_TestScratch.h), made on first use
// and removed with everything in it when the program ends.
std::string TempPath(const std::string& name);
// Writes `text` into the scratch file `name` (in place of what it held) and returns its path.
std::string ScratchFile(const std::string& name, const std::string& text);
// The directory kaplo's source tree lives in (from KAPLO_SOURCE, or the compiled-in path).
std::string SourcePath(const std::string& relative);
// The build directory's bin/ (from KAPLO_BIN, or the compiled-in path).
std::string BinPath(const std::string& program);
// A path in the build directory (the folder above bin/), e.g. "production".
std::string BuildPath(const std::string& relative);
