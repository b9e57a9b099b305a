#pragma once
// A small production written with our own writers (K2D, K3D, marks, JPEG): every file the
// set-up script reads, with few objects, flat-coloured pictures and known marks, so tests can
// tell each scene, layer and plane apart on screen.
#include "engine/KGL_Events.h"
#include "engine/KGL_SoundSys.h"

#include <string>
#include <vector>

struct ProductionColours {
    // Picture colours (RGB 0..255) by file, so a test knows what each layer shows.
    static constexpr unsigned char logoH[3] = {250, 200, 0};
    static constexpr unsigned char logoD[3] = {0, 220, 250};
    static constexpr unsigned char over[3] = {40, 0, 40};
};

// Camera and light counts of the fixture's scenes: drim has 5 cameras (event 17 picks camera 4)
// and 2 lights; day has 2 cameras and 5 lights (one per emitter); sad 4 cameras; stun 4.
struct ProductionShape {
    static constexpr int drimCameras = 5;
    static constexpr int dayCameras = 2;
    static constexpr int sadCameras = 4;
    static constexpr int stunCameras = 4;
    static constexpr int dayLights = 5;
};

// Writes the production under dir (dir/escena/...); the marks file holds `marks`. Files named in
// `leaveOut` (e.g. "escena/day.k3d") are not written.
void WriteFixtureProduction(const std::string& dir, const std::vector<Mark>& marks,
                            const std::vector<std::string>& leaveOut = {});

// The time of a mark that the headless clock (7,056 bytes a step, 0 at step 1) fires at `step`.
inline uint32_t MarkTimeForStep(int step)
{
    return static_cast<uint32_t>(step - 1) * 7056u - 1u;
}

// A music clock the test moves by hand. With length 0 the file cannot be read and the music never
// ends; otherwise the position stops at the length, and playing again starts from 0.
struct TestClock {
    uint32_t position = 0;
    uint32_t length = 0;
    void Step()  // one engine step of 40 ms at 44.1 kHz stereo
    {
        position += 7056u;
        if (length && position > length)
            position = length;
    }
};
MusicSource ClockSource(TestClock& clock);

// Changes the working directory for the life of the object (the set-up reads relative paths).
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string previous;
};
