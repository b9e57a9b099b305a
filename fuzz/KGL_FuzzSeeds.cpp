// kaplo-fuzz-seeds DIR: writes small seed inputs for every fuzz target with the
// product's own writers, into DIR/k3d, DIR/k2d, DIR/marks, DIR/jpeg and DIR/midi. Each
// well-formed file is joined by a copy cut in half, so the readers' early-end
// paths are in the corpus from the start.
#include "analysis/KGL_MidiWriter.h"
#include "common/KGL_MusicFormat.h"
#include "engine/KGL_MarksWriter.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "scene3d/KGL_K3DWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Set by main before the first seed function runs; Save puts every file below it.
fs::path outputRoot;

// Existing files of the same name are overwritten. A file that cannot be opened or fully written
// ends the program, so later seeds are not made.
void Save(const char* folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    fs::path dir = outputRoot / folder;
    fs::create_directories(dir);
    auto write = [&](const fs::path& path, size_t size) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, size, f) != size) {
            std::fprintf(stderr, "kaplo-fuzz-seeds: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fclose(f);
    };
    write(dir / name, bytes.size());
    // An odd size rounds down, 11 bytes giving a copy of 5. Below 2 bytes the half would be empty,
    // so no copy is made.
    if (bytes.size() > 1)
        write(dir / ("cut-" + name), bytes.size() / 2);
}

// Fills interleaved components with a fixed pattern, so every run encodes the same pixels, and
// neighbours differ instead of forming a flat area. Values wrap at 256: x = 7 in the first row and
// component gives 259, stored as 3.
std::vector<uint8_t> Picture(int width, int height, int components, int quality)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(components));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)] =
                    uint8_t((x * 37 + y * 11 + c * 90) & 0xFF);
    return EncodeJpeg(pixels.data(), width, height, components, quality);
}

void JpegSeeds()
{
    Save("jpeg", "rgb-8x8.jpg", Picture(8, 8, 3, 90));
    // Neither side is a multiple of 8, so the last blocks of each row and column are only partly
    // covered by the picture.
    Save("jpeg", "rgb-33x17.jpg", Picture(33, 17, 3, 50));
    Save("jpeg", "grey-16x16.jpg", Picture(16, 16, 1, 75));
    Save("jpeg", "cmyk-8x8.jpg", Picture(8, 8, 4, 90));
}

// Besides plain files this covers a 40-character name, a picture much wider than high, the same
// record twice in one file, and a file without records.
void K2DSeeds()
{
    K2DRecord a{0, "back", Picture(16, 16, 3, 80), 0};
    K2DRecord b{9, "front", Picture(8, 8, 1, 80), 0xFF};
    K2DRecord c{3, std::string(40, 'n'), Picture(32, 32, 3, 60), 7};
    K2DRecord wide{1, "wide", Picture(40, 8, 3, 60), 0};
    K2DRecord offSlot{12, "off", Picture(8, 8, 3, 60), 0};
    Save("k2d", "one.k2d", WriteK2D({a}));
    Save("k2d", "three.k2d", WriteK2D({a, b, c}));
    Save("k2d", "four.k2d", WriteK2D({a, b, c, a}));
    Save("k2d", "wide-sprite.k2d", WriteK2D({wide}));
    Save("k2d", "slot-12.k2d", WriteK2D({offSlot, b}));
    Save("k2d", "empty.k2d", WriteK2D({}));
}

void MarksSeeds()
{
    std::vector<Mark> marks;
    // Positions one second of music apart, with values running through 0 to 4.
    for (int i = 0; i < 12; ++i)
        marks.push_back(Mark{uint32_t(i) * uint32_t(kMusicSecondBytes), int32_t(i % 5)});
    Save("marks", "twelve.bin", EncodeMarks(marks));
    // Marks a reader may not expect: positions that go backwards, one position used twice, a
    // negative value, neighbouring values 639 and 640, and the largest 32-bit position.
    std::vector<Mark> odd = {{0, 0}, {100, 639}, {50, 640}, {50, -1}, {0xFFFFFFFFu, 3}};
    Save("marks", "odd.bin", EncodeMarks(odd));
    std::vector<uint8_t> trailing = EncodeMarks(odd);
    // One byte more than the encoder wrote, so the data does not end with the last mark.
    trailing.push_back(0x42);
    Save("marks", "trailing.bin", trailing);
}

// Builds a square of two triangles that share the diagonal from vertex 0 to vertex 2. `frames`
// matters only with `tracks`, where it is the number of keys in each track.
K3DObject Square(const std::string& name, uint16_t material, int frames, bool tracks)
{
    K3DObject o;
    o.name = name;
    o.vertices = {Vec3(-1, 0, -1), Vec3(1, 0, -1), Vec3(1, 0, 1), Vec3(-1, 0, 1)};
    o.vertexNormals.assign(4, Vec3(0, -1, 0));
    o.texVertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
    K3DFace f1;
    // Only corners 1 and 2 are set; corner 0 keeps K3DFace's default in both faces.
    f1.vertex[1] = 1, f1.vertex[2] = 2, f1.texVertex[1] = 1, f1.texVertex[2] = 2;
    K3DFace f2;
    f2.vertex[1] = 2, f2.vertex[2] = 3, f2.texVertex[1] = 2, f2.texVertex[2] = 3, f2.slot = 1;
    o.faces = {f1, f2};
    o.materialIndex = material;
    if (tracks) {
        for (int k = 0; k < frames; ++k) {
            float t = float(k);
            o.positionKeys.push_back(Vec3(t, 0, 0));
            o.rotationKeys.push_back(Vec3(0, 0, t * 0.1f));
            o.scaleKeys.push_back(Vec3(1, 1, 1 + t));
            // A morph key holds a position for every vertex, so its length follows the vertex
            // list. Key 2 puts all four at (2, 2, 0).
            o.morphKeys.push_back(std::vector<Vec3>(o.vertices.size(), Vec3(t, t, 0)));
        }
    }
    return o;
}

// Field of view, position and target get the same number of keys; the fixed position and roll are
// set as well.
K3DCamera Camera(const std::string& name, int keys)
{
    K3DCamera c;
    c.name = name;
    c.position = Vec3(0, -100, 0);
    c.roll = 5.0f;
    for (int k = 0; k < keys; ++k) {
        c.fovKeys.push_back(0.8f);
        c.positionKeys.push_back(Vec3(float(k), -100, 0));
        c.targetKeys.push_back(Vec3(0, 0, float(k)));
    }
    return c;
}

// A scene the writer refuses ends the program with its reason, so a seed that has become invalid
// is noticed instead of being left out.
void K3DSeed(const std::string& name, const K3DScene& scene)
{
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!WriteK3D(scene, bytes, problem)) {
        std::fprintf(stderr, "kaplo-fuzz-seeds: %s: %s\n", name.c_str(), problem.c_str());
        std::exit(1);
    }
    Save("k3d", name, bytes);
}

void K3DSeeds()
{
    K3DMaterial listed;
    listed.textures = {{"a", Picture(8, 8, 3, 60)}, {"b", Picture(8, 8, 3, 40)}};
    K3DMaterial single;
    single.textureList = 0;
    single.textures = {{"c", Picture(4, 4, 1, 60)}};

    K3DScene still;
    still.objects = {Square("Plain", 1, 1, false)};
    still.materials = {listed, single};
    still.cameras = {Camera("Camera01", 1)};
    K3DSeed("still.k3d", still);

    K3DScene moving;
    // Frames 0 to 3 make four, which is why the tracks, cameras and animated light below have 4
    // keys each. Change these numbers together.
    moving.lastFrame = 3;
    moving.objects = {Square("Moving", 0, 4, true), Square("Other", 1, 4, false)};
    moving.materials = {listed, single};
    moving.cameras = {Camera("Camera01", 4), Camera("Camera02", 4)};
    K3DLight light;
    light.position = Vec3(0, -10, 10);
    light.colour = Vec3(1, 0.5f, 0.25f);
    light.animated = 1;
    light.keys.assign(4, Vec3(1, 2, 3));
    K3DLight fixed;
    fixed.colour = Vec3(1, 1, 1);
    // One light with keys and one without, so both kinds occur in the same file.
    moving.lights = {light, fixed};
    K3DPath path;
    path.name = "Line01";
    path.points = {Vec3(0, 0, 0), Vec3(1, 2, 3), Vec3(4, 4, 4)};
    moving.paths = {path};
    moving.gap = {'C', 'a', 'm', 0, 'C', 'C'};
    K3DSeed("moving.k3d", moving);
}
// MIDI files of both formats, with and without running status, a tempo change, a system
// exclusive message, SMPTE time and a chunk of an unknown kind.
void MidiSeeds()
{
    // Shared by all the MIDI seeds, in rising tick order. The note-on with velocity 0 counts as a
    // note-off in MIDI, and the last event is a pitch bend given as raw bytes.
    const std::vector<MidiWriteEvent> notes = {
        MidiProgram(0, 0, 33),       MidiNoteOn(0, 9, 36, 100),   MidiNoteOn(0, 0, 40, 90),
        MidiNoteOff(240, 9, 36),     MidiNoteOn(480, 9, 38, 100), MidiNoteOff(480, 0, 40),
        MidiNoteOn(720, 9, 42, 0),   MidiNoteOff(960, 9, 38),     {960, {0xE0, 0x00, 0x40}}};
    std::vector<MidiWriteEvent> single = {MidiTempo(0, 125.0), MidiTimeSignature(0, 4)};
    single.insert(single.end(), notes.begin(), notes.end());
    Save("midi", "format0.mid", WriteMidi({0, 480, {{single}}}, false));
    // The same events as the file before, so the two differ only in how status bytes are stored.
    Save("midi", "format0-running.mid", WriteMidi({0, 480, {{single}}}, true));
    const MidiWriteTrack conductor{{MidiTempo(0, 120.0), MidiTempo(480, 90.0), {0, {0xFF, 0x03, 'b', 'e', 'a', 't'}}}};
    // At 96 ticks per quarter note, the tempo change at tick 480 comes five beats in. The two note
    // tracks are identical.
    Save("midi", "format1-tempo-change.mid", WriteMidi({1, 96, {conductor, {notes}, {notes}}}, true));
    std::vector<MidiWriteEvent> sysex = notes;
    // Goes in before the note-off at tick 240 and carries the same tick, which keeps the list in
    // time order. The 0x03 is the message's length, counting the closing 0xF7.
    sysex.insert(sysex.begin() + 3, {240, {0xF0, 0x03, 0x7E, 0x09, 0xF7}});
    Save("midi", "sysex.mid", WriteMidi({0, 480, {{sysex}}}, true));
    // A division with its top bit set means SMPTE time: 0xE7 is -25 as a signed byte, for 25
    // frames a second, and 0x28 is 40 ticks a frame, so 1000 ticks a second.
    Save("midi", "smpte-25.mid", WriteMidi({0, 0xE728, {{notes}}}, true));
    std::vector<uint8_t> unknown = WriteMidi({0, 480, {{notes}}}, true);
    const uint8_t chunk[] = {'X', 'f', 'I', 'h', 0, 0, 0, 2, 1, 2};
    // 14 bytes is the whole header chunk (4 of name, 4 of length, 6 of data), so the extra chunk
    // lands between it and the first track. Its own length field says 2, matching its two data
    // bytes; a reader has to skip by that length to find the track.
    unknown.insert(unknown.begin() + 14, chunk, chunk + sizeof chunk);
    Save("midi", "unknown-chunk.mid", unknown);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kaplo-fuzz-seeds DIR\n");
        return 2;
    }
    outputRoot = argv[1];
    JpegSeeds();
    K2DSeeds();
    MarksSeeds();
    K3DSeeds();
    MidiSeeds();
    return 0;
}
