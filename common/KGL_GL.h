#pragma once
// The GL headers and the entry points beyond OpenGL 1.1. The platform layer
// fills GLExt() after it made a context current; the engine only reads it.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glext.h>

struct GLExtensions {
    // GL_ARB_multitexture; all three null when the driver does not offer it.
    PFNGLACTIVETEXTUREARBPROC activeTexture = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC clientActiveTexture = nullptr;
    PFNGLMULTITEXCOORD2FARBPROC multiTexCoord2f = nullptr;
    // Framebuffer objects (the kept offscreen frame of the display); null when absent.
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
    // Pixel buffer objects (read-back that does not wait for the frame); null when absent.
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    // Buffers mapped for as long as they live (GL_ARB_buffer_storage with GL_ARB_map_buffer_range):
    // the read-back's ring is read by another thread while the context goes on; null when absent.
    PFNGLBUFFERSTORAGEPROC bufferStorage = nullptr;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
    // Fences (GL_ARB_sync): waiting for one frame's commands and not for those after it; null when absent.
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;
    // Counts the contexts the entry points were loaded for: GL object names kept from an
    // earlier epoch belong to a context that is gone.
    unsigned int contextEpoch = 0;

    bool HasMultitexture() const { return activeTexture && clientActiveTexture && multiTexCoord2f; }
    bool HasPixelBuffers() const
    {
        return genBuffers && deleteBuffers && bindBuffer && bufferData && mapBuffer && unmapBuffer;
    }
    bool HasMappedBuffers() const { return HasPixelBuffers() && bufferStorage && mapBufferRange; }
    bool HasFences() const { return fenceSync && clientWaitSync && deleteSync; }
    bool HasFramebuffers() const
    {
        return genFramebuffers && bindFramebuffer && framebufferRenderbuffer && genRenderbuffers &&
               bindRenderbuffer && renderbufferStorage && checkFramebufferStatus;
    }
};

using GLProcLoader = void* (*)(const char* name);

GLExtensions& GLExt();
// Fills GLExt() through the loader; multitexture only when the extension string names it.
void LoadGLExtensions(GLProcLoader loader);
