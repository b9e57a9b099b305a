/*
 * Opens an OpenGL context without a window or surface and paces the drawing into a framebuffer
 * object. Create goes from display to context to GL entry points to frame, each step needing the
 * one before. Where fences exist, PresentStep queues one a frame and WaitOldest takes them off at
 * the front; Destroy drains that queue while the context still exists. SharedGLContext makes a
 * second context from the one current on the calling thread and keeps its handles for use on
 * another.
 */
#include "platform/KGL_HeadlessGL.h"

#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <string>

namespace {
void* LoadEglProc(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

EGLDisplay OpenSurfacelessDisplay()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}
} // namespace

HeadlessGL::~HeadlessGL()
{
    Destroy();
}

bool HeadlessGL::Create(int width, int height, int rasterThreads)
{
    Destroy();
    // llvmpipe takes its thread count from the environment when the display is initialised.
    if (rasterThreads > 0)
        setenv("LP_NUM_THREADS", std::to_string(rasterThreads).c_str(), 1);
    EGLDisplay dpy = OpenSurfacelessDisplay();
    EGLint major = 0, minor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
        Warn("headless GL: no EGL surfaceless display (is Mesa's EGL installed?)");
        return false;
    }
    display = dpy;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(dpy, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // When no config matches, the context is made without one; no surface is bound to it below, so
    // none has to match.
    EGLContext ctx = eglCreateContext(dpy, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        Warn("headless GL: cannot create a compatibility-profile context");
        Destroy();
        return false;
    }
    context = ctx;
    LoadGLExtensions(LoadEglProc);
    if (!frame.Create(width, height)) {
        Warn("headless GL: cannot create a %dx%d framebuffer", width, height);
        Destroy();
        return false;
    }
    return true;
}

void HeadlessGL::Present()
{
    if (context)
        glFlush();
}

void HeadlessGL::PresentStep()
{
    if (!context)
        return;
    const GLExtensions& e = GLExt();
    if (!e.HasFences()) {
        glFlush();
        return;
    }
    inFlight.push_back(e.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    glFlush();
    // With two frames allowed, the third call makes the queue three long and waits for the first
    // frame's fence; the first two calls return without waiting.
    while (inFlight.size() > kFramesInFlight)
        WaitOldest();
}

void HeadlessGL::WaitOldest()
{
    const GLExtensions& e = GLExt();
    GLsync oldest = static_cast<GLsync>(inFlight.front());
    inFlight.pop_front();
    // A fence that could not be created sits in the queue as null and is dropped without a wait.
    if (oldest) {
        e.clientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        e.deleteSync(oldest);
    }
}

void HeadlessGL::Destroy()
{
    // The fences and the frame's objects belong to this context, so they go before it is released.
    // A Create that failed before storing its context skips all of this.
    if (context) {
        while (!inFlight.empty())
            WaitOldest();
        frame.Destroy();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    context = nullptr;
    display = nullptr;
}

std::unique_ptr<SharedGLContext> SharedGLContext::ShareCurrent()
{
    eglBindAPI(EGL_OPENGL_API);
    EGLDisplay dpy = eglGetCurrentDisplay();
    EGLContext current = eglGetCurrentContext();
    if (dpy == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT)
        return nullptr;
    EGLint configId = 0;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // The new context takes the config of the current one, found by its id; an id of 0 means that
    // one has no config, and the new one then gets none either.
    if (eglQueryContext(dpy, current, EGL_CONFIG_ID, &configId) && configId != 0) {
        const EGLint byId[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(dpy, byId, &config, 1, &count) || count < 1)
            config = EGL_NO_CONFIG_KHR;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext shared = eglCreateContext(dpy, config, current, contextAttribs);
    if (shared == EGL_NO_CONTEXT)
        return nullptr;
    return std::unique_ptr<SharedGLContext>(new SharedGLContext(dpy, shared));
}

SharedGLContext::~SharedGLContext()
{
    eglDestroyContext(display, context);
}

bool SharedGLContext::MakeCurrent()
{
    // EGL keeps the bound API per thread and starts with OpenGL ES, so the thread using this
    // context must choose OpenGL first.
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

void SharedGLContext::ReleaseCurrent()
{
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}
