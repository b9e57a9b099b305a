/*
 * Makes, binds, reads back and releases an offscreen framebuffer with one colour and one depth
 * renderbuffer. Create leaves the new target bound and cleared. Bind returns to it after another
 * framebuffer was in use, and ReadRGB turns its pixels into a top-down image.
 */
#include "platform/KGL_FrameTarget.h"

#include "common/KGL_GL.h"

#include <cstring>

// Releases no GL objects: the owner calls Destroy while the context is still current.
FrameTarget::~FrameTarget() = default;

bool FrameTarget::Create(int w, int h)
{
    const GLExtensions& e = GLExt();
    if (!e.HasFramebuffers() || w <= 0 || h <= 0)
        return false;
    // Must come before the sizes are stored, since Destroy sets them back to 0. It also lets
    // Create be called again for a new size.
    Destroy();
    width = w;
    height = h;
    e.genFramebuffers(1, &framebuffer);
    e.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    e.genRenderbuffers(1, &colorBuffer);
    e.bindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
    // No alpha channel, like the screen's pixel format: a destination-alpha blend reads 1.0.
    e.renderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
    e.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    e.genRenderbuffers(1, &depthBuffer);
    e.bindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    e.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    e.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    bool complete = e.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        Destroy();
        return false;
    }
    Bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

void FrameTarget::Destroy()
{
    const GLExtensions& e = GLExt();
    if (framebuffer && e.deleteFramebuffers)
        e.deleteFramebuffers(1, &framebuffer);
    if (colorBuffer && e.deleteRenderbuffers)
        e.deleteRenderbuffers(1, &colorBuffer);
    if (depthBuffer && e.deleteRenderbuffers)
        e.deleteRenderbuffers(1, &depthBuffer);
    framebuffer = colorBuffer = depthBuffer = 0;
    width = height = 0;
}

void FrameTarget::Bind() const
{
    GLExt().bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
}

void FrameTarget::ReadRGB(std::vector<uint8_t>& out) const
{
    // Without a framebuffer the sizes are 0, so the caller gets an empty vector.
    out.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    if (!framebuffer)
        return;
    GLExt().bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<uint8_t> bottomUp(out.size());
    // Rows are packed without padding: 3 pixels take 9 bytes, where GL's default alignment of 4
    // would make them 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    size_t row = static_cast<size_t>(width) * 3;
    const size_t rows = static_cast<size_t>(height);
    // GL returns the bottom row first, so of 3 rows the top one (y = 0) is copied from row 2.
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(out.data() + row * y, bottomUp.data() + row * (rows - 1 - y), row);
}
