#pragma once
// What the overlay and `status` show of the studio, and the text of `status`.
#include <cstddef>
#include <cstdint>
#include <string>

// What a 3D scene slot loaded, as kaplo-inspect counts it.
struct SceneCounts {
    uint32_t objects = 0, cameras = 0, lights = 0;
};

// What the overlay and `status` show.
struct StudioStatus {
    uint32_t step = 0;          // the engine step of the frame on screen
    uint32_t position = 0;      // the position that step was handed
    uint32_t length = 0;        // the music's length (0 when unknown)
    double bytesPerSecond = 0.0;
    bool paused = false;
    bool ended = false;         // stopped at the end of the music
    double stepsPerSecond = 0.0;
    double drawMilliseconds = 0.0;
    double overlayMilliseconds = 0.0;  // the overlay over a present, the mean of the last ones drawn
    double lastSeekMilliseconds = 0.0;
    int scene = 0;
    int overlayPlane = 0;
    bool stunOnTop = false;
    int lastEvent = -1;         // the event of the last mark fired, -1 before any
    uint32_t lastEventPosition = 0;
    int nextEvent = -1;         // the next mark's event, -1 when every mark has fired
    uint32_t nextPosition = 0;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;  // seconds, with looping
    bool overlayShown = false;
    int reloads = 0;            // reloads done (a key, a command or a changed file)
    int marks = 0;              // marks in the timeline playing
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
    int messages = 0;           // what the files say now and the notes since (the overlay's list)
    bool unsaved = false;       // marks edited since they were opened or saved
    bool recording = false;     // record mode: the record keys place marks
    int selected = -1;          // the selected mark, -1 for none
    std::string snap;           // the snapping grid: "1", "2", "4" or "off"
    SceneCounts scenes[4];      // drim, day, sad and stun as loaded last
    bool snapPeak = false;      // placements put the effect's peak on the grid point
    int selection = 0;          // marks selected
    int marksAfterEnd = 0;      // marks at or after the music's end: they never fire
    int marksLate = 0;          // marks firing after their own step (an earlier mark took it)
    int flashesIgnored = 0;     // flashes triggered while their plane still ran a cycle
    size_t textures = 0;        // GL texture names the production holds
    size_t heapKilobytes = 0;   // the heap in use (malloc's blocks not yet freed), 0 when unknown
};

// The text of `status`: "ok step S pos P paused 0|1" and more "name value" pairs (among them
// "day_objects N day_cameras N day_lights N" for each scene slot).
std::string StatusAnswer(const StudioStatus& status);
