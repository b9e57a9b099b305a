#include "export/KGL_ExportReadBack.h"

#include "common/KGL_GL.h"
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_HeadlessGL.h"


namespace {
constexpr GLbitfield kMappedReadBits = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
} // namespace

ExportReadBack::ExportReadBack(Sink s) : sink(std::move(s)) {}

ExportReadBack::~ExportReadBack()
{
    Release();
}

void ExportReadBack::Create(int w, int h)
{
    created = true;
    width = w;
    height = h;
    frameBytes = size_t(width) * size_t(height) * kBytesPerPixel;
    for (int i = 0; i < kSlots; ++i)
        free.push_back(i);
    if (CreateTextures(width, height)) {
        way = ReadBackWay::SharedContext;
        StartWriter();
        if (StartReaderContext())
            return;
        Stop();
        stopping = false;
        DeleteTextures();
    }
    if (CreateMappedBuffers()) {
        way = ReadBackWay::MappedBuffers;
    } else {
        way = ReadBackWay::PlainMemory;
        for (Slot& slot : slots) {
            slot.memory.resize(frameBytes);
            slot.bytes = slot.memory.data();
        }
    }
    StartWriter();
}

void ExportReadBack::StartWriter()
{
    writer = std::thread([this] { HandOn(); });
}

// The ring as textures the frame is copied into, each with a framebuffer of the drawing context
// and a second context for the writer; false (nothing left behind) when the context lacks what
// that needs.
bool ExportReadBack::CreateTextures(int w, int h)
{
    const GLExtensions& e = GLExt();
    if (!e.HasFramebuffers() || !e.framebufferTexture2D || !e.blitFramebuffer || !e.HasFences())
        return false;
    readerContext = SharedGLContext::ShareCurrent();
    if (!readerContext)
        return false;
    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    bool complete = true;
    for (Slot& slot : slots) {
        glGenTextures(1, &slot.texture);
        glBindTexture(GL_TEXTURE_2D, slot.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // With alpha, unlike the frame (so the driver draws the copy on its rasteriser threads
        // instead of copying the bytes on this one), and in the order the frame is read in (so
        // the read is a plain copy); the copy gives alpha 1, as reading the frame itself does.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        e.genFramebuffers(1, &slot.framebuffer);
        e.bindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
        e.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.texture, 0);
        complete = complete && e.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
    e.bindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    e.bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    // The textures must be whole before the other context may use them.
    glFinish();
    if (complete)
        return true;
    DeleteTextures();
    return false;
}

void ExportReadBack::DeleteTextures()
{
    const GLExtensions& e = GLExt();
    for (Slot& slot : slots) {
        if (slot.copied)
            e.deleteSync(static_cast<GLsync>(slot.copied));
        if (slot.framebuffer)
            e.deleteFramebuffers(1, &slot.framebuffer);
        if (slot.texture)
            glDeleteTextures(1, &slot.texture);
        slot.copied = nullptr;
        slot.framebuffer = slot.texture = 0;
    }
    readerContext.reset();
}

// Waits for the writer to make the second context current on its thread; false when it could not.
bool ExportReadBack::StartReaderContext()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return readerStarted != 0; });
    return readerStarted > 0;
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

// Queues the copy of the frame into the slot's texture and a fence after it, and hands both to
// the driver's rasteriser (llvmpipe first waits for the frame to be drawn).
void ExportReadBack::CopyToTexture(const FrameTarget& frame, Slot& slot)
{
    const GLExtensions& e = GLExt();
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
    if (scissored)
        glDisable(GL_SCISSOR_TEST);  // a blit is cut by the scissor box
    e.bindFramebuffer(GL_READ_FRAMEBUFFER, frame.Framebuffer());
    e.bindFramebuffer(GL_DRAW_FRAMEBUFFER, slot.framebuffer);
    e.blitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    slot.copied = e.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // the writer waits for the fence in another context: it must be on the queue
    if (scissored)
        glEnable(GL_SCISSOR_TEST);
    e.bindFramebuffer(GL_FRAMEBUFFER, frame.Framebuffer());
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
    if (way == ReadBackWay::SharedContext) {
        CopyToTexture(frame, slot);
    } else {
        e.bindFramebuffer(GL_FRAMEBUFFER, frame.Framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    if (way == ReadBackWay::MappedBuffers) {
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        glReadPixels(0, 0, frame.Width(), frame.Height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The writer reads the mapped bytes: they must be whole before it is told.
        GLsync copied = e.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        e.clientWaitSync(copied, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        e.deleteSync(copied);
    } else if (way == ReadBackWay::PlainMemory) {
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

// On the writer thread: waits for the slot's copy to be drawn, then reads it in the writer's context.
void ExportReadBack::ReadTexture(Slot& slot)
{
    const GLExtensions& e = GLExt();
    GLsync copied = static_cast<GLsync>(slot.copied);
    slot.copied = nullptr;
    e.clientWaitSync(copied, 0, GL_TIMEOUT_IGNORED);
    e.deleteSync(copied);
    e.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.texture, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, readerPixels.data());
    slot.bytes = readerPixels.data();
}

void ExportReadBack::HandOn()
{
    const bool ownContext = way == ReadBackWay::SharedContext;
    if (ownContext) {
        const bool current = readerContext->MakeCurrent();
        if (current) {
            GLExt().genFramebuffers(1, &readerFramebuffer);
            GLExt().bindFramebuffer(GL_FRAMEBUFFER, readerFramebuffer);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            readerPixels.resize(frameBytes);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            readerStarted = current ? 1 : -1;
        }
        changed.notify_all();
        if (!current)
            return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || ending || !queued.empty(); });
        if (stopping || (queued.empty() && ending))
            break;
        const int index = queued.front();
        queued.pop_front();
        lock.unlock();
        if (ownContext)
            ReadTexture(slots[index]);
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
            break;
    }
    lock.unlock();
    if (ownContext) {
        GLExt().deleteFramebuffers(1, &readerFramebuffer);
        readerFramebuffer = 0;
        readerContext->ReleaseCurrent();
    }
}

void ExportReadBack::RaiseAndJoin(bool& flag)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
    }
    changed.notify_all();
    if (writer.joinable())
        writer.join();
}

bool ExportReadBack::Finish()
{
    RaiseAndJoin(ending);
    return !Failed();
}

void ExportReadBack::Stop()
{
    RaiseAndJoin(stopping);
}

bool ExportReadBack::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

void ExportReadBack::Release()
{
    Stop();
    if (way == ReadBackWay::MappedBuffers) {
        unsigned names[kSlots];
        for (int i = 0; i < kSlots; ++i)
            names[i] = slots[i].buffer;
        GLExt().deleteBuffers(kSlots, names);
    }
    if (way == ReadBackWay::SharedContext)
        DeleteTextures();
    for (Slot& slot : slots)
        slot = Slot{};
    readerPixels = {};
    queued.clear();
    free.clear();
    created = false;
    way = ReadBackWay::PlainMemory;
    readerStarted = 0;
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
