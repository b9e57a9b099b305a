#include "export/KGL_ExportReadBack.h"

#include "common/KGL_GL.h"
#include "platform/KGL_FrameTarget.h"

ExportReadBack::~ExportReadBack()
{
    Release();
}

void ExportReadBack::Create(int width, int height)
{
    created = true;
    frameBytes = size_t(width) * size_t(height) * kBytesPerPixel;
    const GLExtensions& e = GLExt();
    if (!e.HasPixelBuffers()) {
        for (std::vector<uint8_t>& m : memory)
            m.resize(frameBytes);
        return;
    }
    e.genBuffers(2, buffers);
    for (unsigned buffer : buffers) {
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        e.bufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(frameBytes), nullptr, GL_STREAM_READ);
    }
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void ExportReadBack::Queue(const FrameTarget& frame)
{
    if (!created)
        Create(frame.Width(), frame.Height());
    Unmap();
    const int slot = int(queued % 2);
    const GLExtensions& e = GLExt();
    e.bindFramebuffer(GL_FRAMEBUFFER, frame.Framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (UsesPixelBuffers()) {
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
        glReadPixels(0, 0, frame.Width(), frame.Height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    } else {
        glReadPixels(0, 0, frame.Width(), frame.Height(), GL_BGRA, GL_UNSIGNED_BYTE, memory[slot].data());
    }
    ++queued;
}

std::span<const uint8_t> ExportReadBack::Take(bool flush)
{
    Unmap();
    const uint64_t waiting = queued - taken;
    if (waiting == 0 || (waiting == 1 && !flush))
        return {};
    const int slot = int(taken % 2);
    ++taken;
    if (!UsesPixelBuffers())
        return memory[slot];
    const GLExtensions& e = GLExt();
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[slot]);
    const void* bytes = e.mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!bytes) {
        failed = true;
        return {};
    }
    mapped = slot;
    return {static_cast<const uint8_t*>(bytes), frameBytes};
}

void ExportReadBack::Unmap()
{
    if (mapped < 0)
        return;
    const GLExtensions& e = GLExt();
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[mapped]);
    e.unmapBuffer(GL_PIXEL_PACK_BUFFER);
    e.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    mapped = -1;
}

void ExportReadBack::Release()
{
    Unmap();
    if (UsesPixelBuffers())
        GLExt().deleteBuffers(2, buffers);
    buffers[0] = buffers[1] = 0;
    for (std::vector<uint8_t>& m : memory)
        std::vector<uint8_t>().swap(m);
    created = false;
    queued = taken = 0;
}
