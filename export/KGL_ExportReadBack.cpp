#include "export/KGL_ExportReadBack.h"

#include "common/KGL_GL.h"
#include "platform/KGL_FrameTarget.h"


namespace {
constexpr GLbitfield kMappedReadBits = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
} // namespace

ExportReadBack::ExportReadBack(Sink s) : sink(std::move(s)) {}

ExportReadBack::~ExportReadBack()
{
    Release();
}

void ExportReadBack::Create(int width, int height)
{
    created = true;
    frameBytes = size_t(width) * size_t(height) * kBytesPerPixel;
    if (!CreateMappedBuffers())
        for (Slot& slot : slots) {
            slot.memory.resize(frameBytes);
            slot.bytes = slot.memory.data();
        }
    for (int i = 0; i < kSlots; ++i)
        free.push_back(i);
    writer = std::thread([this] { HandOn(); });
}

// The ring as pixel buffer objects mapped once for good; false (nothing left behind) when the
// context has no such buffers or one cannot be mapped.
bool ExportReadBack::CreateMappedBuffers()
{
    const GLExtensions& e = GLExt();
    if (!e.HasMappedBuffers() || !e.HasFences())
        return false;
    unsigned names[kSlots] = {};
    e.genBuffers(kSlots, names);
    bool mapped = true;
    for (int i = 0; i < kSlots; ++i) {
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, names[i]);
        e.bufferStorage(GL_PIXEL_PACK_BUFFER, GLsizeiptr(frameBytes), nullptr, kMappedReadBits);
        void* bytes = e.mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(frameBytes), kMappedReadBits);
        mapped = mapped && bytes;
        slots[i].buffer = names[i];
        slots[i].bytes = static_cast<const uint8_t*>(bytes);
    }
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (mapped)
        return true;
    e.deleteBuffers(kSlots, names);  // deleting a buffer unmaps it
    for (Slot& slot : slots)
        slot = Slot{};
    return false;
}

int ExportReadBack::TakeFreeSlot()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return failed || !free.empty(); });
    if (failed)
        return -1;
    const int slot = free.back();
    free.pop_back();
    return slot;
}

bool ExportReadBack::Read(const FrameTarget& frame, uint64_t tag)
{
    if (!created)
        Create(frame.Width(), frame.Height());
    const int index = TakeFreeSlot();
    if (index < 0)
        return false;
    Slot& slot = slots[index];
    const GLExtensions& e = GLExt();
    e.bindFramebuffer(GL_FRAMEBUFFER, frame.Framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (slot.buffer) {
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        glReadPixels(0, 0, frame.Width(), frame.Height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The writer reads the mapped bytes: they must be whole before it is told.
        GLsync copied = e.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        e.clientWaitSync(copied, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        e.deleteSync(copied);
    } else {
        glReadPixels(0, 0, frame.Width(), frame.Height(), GL_BGRA, GL_UNSIGNED_BYTE, slot.memory.data());
    }
    slot.tag = tag;
    {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(index);
    }
    changed.notify_all();
    return true;
}

void ExportReadBack::HandOn()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || ending || !queued.empty(); });
        if (stopping || (queued.empty() && ending))
            return;
        const int index = queued.front();
        queued.pop_front();
        lock.unlock();
        const bool handed = sink({slots[index].bytes, frameBytes}, slots[index].tag);
        lock.lock();
        free.push_back(index);
        if (!handed) {
            failed = true;
            free.insert(free.end(), queued.begin(), queued.end());
            queued.clear();
        }
        changed.notify_all();
        if (failed)
            return;
    }
}

bool ExportReadBack::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    changed.notify_all();
    if (writer.joinable())
        writer.join();
    return !Failed();
}

void ExportReadBack::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (writer.joinable())
        writer.join();
}

bool ExportReadBack::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

void ExportReadBack::Release()
{
    Stop();
    if (UsesPixelBuffers()) {
        unsigned names[kSlots];
        for (int i = 0; i < kSlots; ++i)
            names[i] = slots[i].buffer;
        GLExt().deleteBuffers(kSlots, names);
    }
    for (Slot& slot : slots)
        slot = Slot{};
    queued.clear();
    free.clear();
    created = false;
    ending = stopping = failed = false;
}

void BgraBottomUpToRgb(std::span<const uint8_t> bgra, int width, int height, std::vector<uint8_t>& rgb)
{
    const size_t w = size_t(width), h = size_t(height);
    rgb.resize(w * h * 3);
    if (bgra.size() < w * h * 4)
        return;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* in = bgra.data() + (h - 1 - y) * w * 4;
        uint8_t* out = rgb.data() + y * w * 3;
        for (size_t x = 0; x < w; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}
