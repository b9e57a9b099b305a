/*
 * Keeps one process-wide table of GL entry points and refills it for the current context.
 * LoadGLExtensions tests the extension string group by group and asks the loader only for groups
 * that are listed. The others stay null, which is what the table's Has methods test.
 */
#include "common/KGL_GL.h"

#include <cstring>

GLExtensions& GLExt()
{
    static GLExtensions extensions;
    return extensions;
}

namespace {
bool HasExtension(const char* name)
{
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null on an error; every group then counts as not offered.
    if (!all)
        return false;
    size_t length = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name)) {
        // The name must stand as a whole word: a search for GL_EXT_texture also hits
        // GL_EXT_texture3D, where the next character is '3', so the search moves on.
        bool startOk = p == all || p[-1] == ' ';
        bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}

template <typename T>
void Load(T& slot, GLProcLoader loader, const char* name)
{
    slot = reinterpret_cast<T>(loader(name));
}
} // namespace

void LoadGLExtensions(GLProcLoader loader)
{
    GLExtensions& e = GLExt();
    const unsigned int epoch = e.contextEpoch + 1;
    // Drops the pointers of the previous context, so a group the new one lacks can't keep stale
    // ones. The epoch is taken beforehand because this reset zeroes it; the first load makes it 1.
    e = GLExtensions{};
    e.contextEpoch = epoch;
    if (HasExtension("GL_ARB_multitexture")) {
        Load(e.activeTexture, loader, "glActiveTextureARB");
        Load(e.clientActiveTexture, loader, "glClientActiveTextureARB");
        Load(e.multiTexCoord2f, loader, "glMultiTexCoord2fARB");
    }
    if (HasExtension("GL_ARB_framebuffer_object") || HasExtension("GL_EXT_framebuffer_object")) {
        Load(e.genFramebuffers, loader, "glGenFramebuffers");
        Load(e.deleteFramebuffers, loader, "glDeleteFramebuffers");
        Load(e.bindFramebuffer, loader, "glBindFramebuffer");
        Load(e.framebufferTexture2D, loader, "glFramebufferTexture2D");
        Load(e.genRenderbuffers, loader, "glGenRenderbuffers");
        Load(e.deleteRenderbuffers, loader, "glDeleteRenderbuffers");
        Load(e.bindRenderbuffer, loader, "glBindRenderbuffer");
        Load(e.renderbufferStorage, loader, "glRenderbufferStorage");
        Load(e.framebufferRenderbuffer, loader, "glFramebufferRenderbuffer");
        Load(e.checkFramebufferStatus, loader, "glCheckFramebufferStatus");
        Load(e.blitFramebuffer, loader, "glBlitFramebuffer");
    }
    if (HasExtension("GL_ARB_pixel_buffer_object")) {
        Load(e.genBuffers, loader, "glGenBuffers");
        Load(e.deleteBuffers, loader, "glDeleteBuffers");
        Load(e.bindBuffer, loader, "glBindBuffer");
        Load(e.bufferData, loader, "glBufferData");
        Load(e.mapBuffer, loader, "glMapBuffer");
        Load(e.unmapBuffer, loader, "glUnmapBuffer");
    }
    // Both are required: one gives the buffer its storage, the other maps it.
    if (HasExtension("GL_ARB_buffer_storage") && HasExtension("GL_ARB_map_buffer_range")) {
        Load(e.bufferStorage, loader, "glBufferStorage");
        Load(e.mapBufferRange, loader, "glMapBufferRange");
    }
    if (HasExtension("GL_ARB_sync")) {
        Load(e.fenceSync, loader, "glFenceSync");
        Load(e.clientWaitSync, loader, "glClientWaitSync");
        Load(e.deleteSync, loader, "glDeleteSync");
    }
}
