#pragma once
// The headless back end's GL: an EGL surfaceless context (Mesa) with the
// compatibility profile, drawing into a FrameTarget of the render size.
// Needs no display server and no GPU.
#include "platform/KGL_FrameTarget.h"

class HeadlessGL {
public:
    virtual ~HeadlessGL();

    // Creates the context, makes it current, fills GLExt() and binds a frame of width × height.
    // False (with a line on stderr) when EGL cannot give a compatibility context.
    bool Create(int width, int height);
    void Destroy();
    bool Valid() const { return context != nullptr; }
    // The headless stand-in for presenting: waits until the frame is drawn, so the driver
    // never piles up the commands of frames nobody reads back.
    void Present();
    FrameTarget& Frame() { return frame; }

private:
    void* display = nullptr;
    void* context = nullptr;
    FrameTarget frame;
};
