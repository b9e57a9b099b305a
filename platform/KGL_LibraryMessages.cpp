#include "platform/KGL_LibraryMessages.h"

#include <dlfcn.h>

namespace {
// ALSA's error handler type: the source position, the error and a printf format.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

// SDL opens ALSA itself and reports the failure through SDL_GetError, which kaplo prints.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// SDL loads the same library by the same name later, so the handler set here is the one it meets.
void QuietAlsa()
{
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa)
        return;
    if (auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(IgnoreAlsaMessage);
}
} // namespace

void QuietLibraryMessages()
{
    QuietAlsa();
}
