/*
 * Feeds an MP3 file held in memory to libmpg123 through two callbacks and hands out 16-bit PCM.
 * OpenFile reads the bytes and passes them to Open, which resets the decoder and lets Start set up
 * the library handle, fix the output format and count the samples. After that Read and SeekToFrame
 * work on the handle, while the library moves the shared cursor through ReadBytes and SeekBytes.
 */
#include "platform/KGL_AudioDecoder.h"

#include "common/KGL_File.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

static_assert(sizeof(long) == sizeof(off_t), "the memory reader's seek hands mpg123 an off_t");

namespace {
void InitLibraryOnce()
{
    // A function's static is initialised once, even with several threads; the comma expression
    // only gives the call a value to store.
    static const bool initialised = (mpg123_init(), true);
    (void)initialised;
}

// Only 16-bit signed output, at every rate the library offers, mono or stereo: the
// decoder then keeps the file's own rate and channel count.
void AcceptSigned16Only(mpg123_handle* mh)
{
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}
} // namespace

Mp3Decoder::~Mp3Decoder()
{
    Close();
}

void Mp3Decoder::Close()
{
    // Closing without a handle is fine, so Open, a failed Start and the destructor can all call
    // this.
    if (handle) {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
    handle = nullptr;
    file.clear();
    cursor = 0;
    rate = channels = 0;
    lengthBytes = 0;
    headerLengthBytes = 0;
    problem.clear();
}

bool Mp3Decoder::OpenFile(const char* path)
{
    Close();
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(path, bytes); !read) {
        problem = read.Why();
        return false;
    }
    return Open(std::move(bytes));
}

bool Mp3Decoder::Open(std::vector<uint8_t> fileBytes)
{
    Close();
    file = std::move(fileBytes);
    // Start can fail with the handle already made, so Close releases it. Close also clears the
    // problem text, which is why the reason is set after it.
    if (!Start()) {
        Close();
        problem = "holds no MP3 stream";
        return false;
    }
    return true;
}

long Mp3Decoder::ReadBytes(void* self, void* out, size_t size)
{
    Mp3Decoder& decoder = *static_cast<Mp3Decoder*>(self);
    // At the end of the file n is 0, which the library takes as the end of the stream.
    const size_t n = std::min(size, decoder.file.size() - decoder.cursor);
    if (n > 0)
        std::memcpy(out, decoder.file.data() + decoder.cursor, n);
    decoder.cursor += n;
    return static_cast<long>(n);
}

long Mp3Decoder::SeekBytes(void* self, long offset, int whence)
{
    Mp3Decoder& decoder = *static_cast<Mp3Decoder*>(self);
    long base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<long>(decoder.cursor);
    else if (whence == SEEK_END)
        base = static_cast<long>(decoder.file.size());
    // In a file of 1000 bytes, SEEK_END with -128 goes to 872. A target of exactly 1000 is
    // allowed; 1001 gives -1 and leaves the cursor where it was.
    const long target = base + offset;
    if (target < 0 || target > static_cast<long>(decoder.file.size()))
        return -1;
    decoder.cursor = static_cast<size_t>(target);
    return target;
}

bool Mp3Decoder::Start()
{
    InitLibraryOnce();
    int error = MPG123_OK;
    handle = mpg123_new(nullptr, &error);
    if (!handle)
        return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    AcceptSigned16Only(handle);
    // The callbacks must be in place before the handle is opened, because opening already reads
    // from them.
    if (mpg123_replace_reader_handle(handle, ReadBytes, SeekBytes, nullptr) != MPG123_OK)
        return false;
    // The library keeps this pointer for its callbacks, so the decoder must stay at its address
    // while open.
    if (mpg123_open_handle(handle, this) != MPG123_OK)
        return false;
    long fileRate = 0;
    int fileChannels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &fileRate, &fileChannels, &encoding) != MPG123_OK)
        return false;
    if (encoding != MPG123_ENC_SIGNED_16 || fileChannels < 1 || fileChannels > 2)
        return false;
    rate = static_cast<int>(fileRate);
    channels = fileChannels;
    // Keep this one format for the whole stream.
    mpg123_format_none(handle);
    mpg123_format(handle, fileRate, fileChannels, MPG123_ENC_SIGNED_16);

    // The tag's length, when the file has one, is only a promise: the scan counts the frames
    // that are there, the last one whole (a frame cut in the middle does not decode).
    long accurate = 0;
    double unused = 0.0;
    const bool tagged = mpg123_getstate(handle, MPG123_ACCURATE, &accurate, &unused) == MPG123_OK && accurate;
    // Asked before the scan, because the scan replaces the tag's length with the counted one.
    const off_t promised = tagged ? mpg123_length(handle) : -1;
    if (mpg123_scan(handle) != MPG123_OK)
        return false;
    const off_t samples = mpg123_length(handle);
    if (samples <= 0)
        return false;
    lengthBytes = static_cast<uint64_t>(samples) * static_cast<uint64_t>(FrameBytes());
    // With 1000 samples promised and 900 found, the header length covers 1000. When nothing is
    // missing it stays 0.
    if (promised > samples)
        headerLengthBytes = static_cast<uint64_t>(promised) * static_cast<uint64_t>(FrameBytes());
    return true;
}

size_t Mp3Decoder::Read(uint8_t* out, size_t size)
{
    if (!handle)
        return 0;
    // Rounded down to whole frames: with 4-byte frames a request for 10 bytes reads at most 8, and
    // one for 3 reads none.
    size -= size % static_cast<size_t>(FrameBytes());
    size_t total = 0;
    while (total < size) {
        size_t done = 0;
        const int result = mpg123_read(handle, out + total, size - total, &done);
        // Added before the result is looked at, since the call that reports the end may also
        // deliver bytes.
        total += done;
        // A format notice comes without being the end, so reading goes on. Success with no bytes
        // stops the loop, which could otherwise run for ever.
        if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0))
            continue;
        break;  // the end, or a stream that cannot go on
    }
    return total;
}

bool Mp3Decoder::SeekToFrame(uint64_t frame)
{
    return handle && mpg123_seek(handle, static_cast<off_t>(frame), SEEK_SET) >= 0;
}
