/*
 * Plays a synthesised click track while the screen flashes, so that the user can line sound and
 * picture up by hand. RunCalibration brings up video, sound and window in that order, then gives
 * the main loop two closures that share its local variables by reference. The step closure turns
 * key counts into an offset, passes it to the player and compares the player's byte position with
 * the previous one through ClickBetween. The draw closure shows the flash and offset that the step
 * left behind.
 */
#include "app/KGL_Calibrate.h"

#include "common/KGL_GL.h"
#include "common/KGL_MusicFormat.h"
#include "platform/KGL_AudioPlayer.h"
#include "platform/KGL_Display.h"
#include "platform/KGL_Video.h"
#include "run/KGL_DisplayHooks.h"
#include "run/KGL_MainLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// A whole number of beats, so starting again from byte 0 keeps the rhythm: 16 beats of 500 ms make
// 8 s.
constexpr int kPatternBeats = 16;  // looped
constexpr double kPi = 3.14159265358979323846;
constexpr int kKeyLeft = 37;  // the product's key codes of the arrows
constexpr int kKeyRight = 39;

// Segments a..g of the digits 0-9 (bit 0 = a, the top; clockwise; bit 6 = g, the middle).
constexpr uint8_t kDigitSegments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// One digit of height 2u (u = unit) with its top-left corner at x, y; y grows downwards.
void DrawSegments(uint8_t segments, int x, int y, int u)
{
    // At least one pixel, since u / 5 is 0 for the smallest unit of 4 that DrawOffset passes.
    const int t = std::max(u / 5, 1);  // stroke
    const int rects[7][4] = {
        {x, y, x + u, y + t},                  // a
        {x + u - t, y, x + u, y + u},          // b
        {x + u - t, y + u, x + u, y + 2 * u},  // c
        {x, y + 2 * u - t, x + u, y + 2 * u},  // d
        {x, y + u, x + t, y + 2 * u},          // e
        {x, y, x + t, y + u},                  // f
        {x, y + u - t / 2, x + u, y + u + t - t / 2},  // g
    };
    for (int s = 0; s < 7; ++s)
        if (segments & (1 << s))
            glRecti(rects[s][0], rects[s][1], rects[s][2], rects[s][3]);
}

// The offset as a sign and three digits, centred below the middle of the picture.
void DrawOffset(int milliseconds, int width, int height)
{
    const int u = std::max(height / 10, 4);
    const int advance = u + u / 2;
    int x = (width - 4 * advance) / 2;
    const int y = height / 2 + u / 2;
    // The cap keeps value / 100 at 9 or less, so d stays inside kDigitSegments; 45 gives the
    // digits 0, 4, 5.
    const int value = std::min(std::abs(milliseconds), 999);
    DrawSegments(0x40, x, y, u);  // the minus of the sign
    if (milliseconds >= 0) {
        const int t = std::max(u / 5, 1);
        glRecti(x + u / 2 - t / 2, y + u / 2, x + u / 2 + t - t / 2, y + u + u / 2);  // the plus's upright
    }
    const int digits[] = {value / 100, value / 10 % 10, value % 10};
    for (int d : digits) {
        x += advance;
        DrawSegments(kDigitSegments[d], x, y, u);
    }
}

void DrawCalibration(bool flash, int offset, int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that one unit is one pixel and y grows downwards, as
    // DrawSegments expects.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float shade = flash ? 1.0f : 0.1f;
    glClearColor(shade, shade, shade, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(flash ? 0.0f : 0.9f, flash ? 0.0f : 0.9f, flash ? 0.0f : 0.9f);
    DrawOffset(offset, width, height);
}

// The presses of a key since the last step, taken.
int TakePresses(InputState& input, int key)
{
    // Clearing the count makes a press count once, while several presses within one step still
    // move the offset several times.
    const int presses = input.keyPresses[key];
    input.keyPresses[key] = 0;
    return presses;
}
} // namespace

std::vector<int16_t> CalibrationClicks(int rate, int beats, int beatMilliseconds)
{
    // Multiplying before dividing keeps the fraction: 44100 Hz and 500 ms give 22050 frames a
    // beat.
    const size_t beatFrames = static_cast<size_t>(rate) * static_cast<size_t>(beatMilliseconds) / 1000;
    const size_t clickFrames = static_cast<size_t>(rate) / 100;  // 10 ms
    std::vector<int16_t> samples(beatFrames * static_cast<size_t>(std::max(beats, 0)) * 2, 0);
    for (int beat = 0; beat < beats; ++beat) {
        for (size_t i = 0; i < clickFrames && i < beatFrames; ++i) {
            // The click fades to about e^-4, 2% of its start, by its last frame, so it ends
            // without a second audible edge. The peak of 20000 stays within int16_t.
            const double decay = std::exp(-static_cast<double>(i) / (static_cast<double>(clickFrames) / 4.0));
            const double tone = std::sin(2.0 * kPi * 2000.0 * static_cast<double>(i) / rate);
            const int16_t value = static_cast<int16_t>(std::lround(20000.0 * decay * tone));
            const size_t at = (static_cast<size_t>(beat) * beatFrames + i) * 2;
            samples[at] = samples[at + 1] = value;
        }
    }
    return samples;
}

bool ClickBetween(uint64_t before, uint64_t now, uint64_t beatBytes)
{
    if (beatBytes == 0 || now <= before)
        return false;
    // Rounds up to the first click at or after before. With beats of 100 bytes, 0 to 30 holds
    // click 0; 30 to 100 does not hold the click at 100, because the end is excluded; 100 to 130
    // does. Consecutive steps therefore show a click once.
    const uint64_t firstClickFromBefore = (before + beatBytes - 1) / beatBytes;
    return firstClickFromBefore * beatBytes < now;
}

int NudgedOffset(int milliseconds, int direction)
{
    return std::clamp(milliseconds + direction * kCalibrationOffsetStep, -kMaximumAudioOffset, kMaximumAudioOffset);
}

int RunCalibration(DisplayOptions& options, const RunOptions& run)
{
    if (!StartVideo())
        return 1;
    if (!SettleScreen(options)) {
        StopVideo();
        return 1;
    }
    AudioPlayer player;
    player.Load(std::make_unique<MemoryPcm>(CalibrationClicks(kMusicRate, kPatternBeats, kCalibrationBeatMilliseconds),
                                            kMusicRate, kMusicChannels));
    // The device is opened before the window, so a machine without sound gets its message without
    // a window appearing first.
    if (!player.OpenDevice()) {
        std::fprintf(stderr, "kaplo: --calibrate needs a sound device: %s\n", player.Error());
        StopVideo();
        return 1;
    }
    DisplayWindow display;
    if (!display.Open("kaplo: audio offset (Left/Right to move it, Escape when click and flash meet)",
                      options.screenWidth, options.screenHeight, options.colorDepth, options.fullScreen,
                      options.screen)) {
        StopVideo();
        // A user who closes the window while it opens has ended the run normally, hence status 0.
        return display.ClosedWhileOpening() ? 0 : 1;
    }
    int offset = run.audioOffsetMilliseconds;
    player.SetOffsetMilliseconds(offset);
    player.Play();
    // Must span the same time as one beat of CalibrationClicks, or the flashes drift away from the
    // sound.
    const uint64_t beatBytes = static_cast<uint64_t>(kMusicSecondBytes) * kCalibrationBeatMilliseconds / 1000;
    uint64_t before = 0;
    bool flash = false;
    LoopState state;
    InputState input;
    LoopHooks hooks = DisplayLoopHooks(display);
    hooks.engineStep = [&] {
        for (int left = TakePresses(input, kKeyLeft); left > 0; --left)
            offset = NudgedOffset(offset, -1);
        for (int right = TakePresses(input, kKeyRight); right > 0; --right)
            offset = NudgedOffset(offset, 1);
        // Set before the position is read, because the position is the only way the offset reaches
        // the flash.
        player.SetOffsetMilliseconds(offset);
        uint64_t now = player.Position();
        if (now >= player.LengthBytes()) {
            player.Play();  // round again
            // Both restart at 0, so this step sees an empty range and no flash; the next one
            // starts from 0 and shows the first click.
            now = before = 0;
        }
        flash = ClickBetween(before, now, beatBytes);
        before = now;
        return false;
    };
    hooks.draw = [&] { DrawCalibration(flash, offset, options.screenWidth, options.screenHeight); };
    RunMainLoop(state, input, hooks);
    player.Stop();
    display.Close();
    StopVideo();
    std::printf("audio offset %d ms: play with --audio-offset %d\n", offset, offset);
    return 0;
}
