#pragma once
// The headless back end's GL: an EGL surfaceless context (Mesa) with the
// compatibility profile, drawing into a FrameTarget of the render size.
// Needs no display server and no GPU.
#include "platform/KGL_FrameTarget.h"

#include <cstddef>
#include <deque>
#include <memory>

// A second EGL context in the share group of the one current on the calling thread: it sees the
// same textures and sync objects, has framebuffers of its own, and is made current on another
// thread, whose reads then run beside the drawing thread. (llvmpipe's rasteriser is one for all
// the contexts of a process, so a read there still waits for what any of them has queued.)
class SharedGLContext {
public:
    // Null when the current context is not EGL's or EGL refuses a context that shares it.
    static std::unique_ptr<SharedGLContext> ShareCurrent();
    ~SharedGLContext();  // it must be current on no thread by then
    SharedGLContext(const SharedGLContext&) = delete;
    SharedGLContext& operator=(const SharedGLContext&) = delete;

    bool MakeCurrent();     // on the thread that will use it
    void ReleaseCurrent();  // on that thread, before it ends

private:
    SharedGLContext(void* display, void* context) : display(display), context(context) {}
    void* display;
    void* context;
};

class HeadlessGL {
public:
    virtual ~HeadlessGL();

    // Creates the context, makes it current, fills GLExt() and binds a frame of width × height.
    // rasterThreads > 0: llvmpipe draws with that many threads (it reads LP_NUM_THREADS once, when
    // the first display of the process is initialised); 0 leaves its own choice (a thread a core).
    // False (with a line on stderr) when EGL cannot give a compatibility context.
    bool Create(int width, int height, int rasterThreads = 0);
    void Destroy();
    bool Valid() const { return context != nullptr; }
    // The headless stand-in for presenting: hands the frame's commands to the driver's
    // rasteriser threads and returns at once; nothing waits for the frame.
    void Present();
    // Present for a run that draws step after step as fast as it can: the next step is built
    // while this one is drawn, and it waits only when the rasteriser is kFramesInFlight frames
    // behind (for the oldest of them), which keeps the driver's queue, and its memory, to that
    // many frames.
    void PresentStep();
    static constexpr size_t kFramesInFlight = 2;
    FrameTarget& Frame() { return frame; }

private:
    void WaitOldest();

    std::deque<void*> inFlight;  // the fences of the frames presented and maybe not yet drawn, oldest first
    void* display = nullptr;
    void* context = nullptr;
    FrameTarget frame;
};
