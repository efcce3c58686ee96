#include "engine/audio/audioblock.h"

#include <cstdlib>

bool audioBlockBytes(int64_t frames, int64_t frameBytes, size_t *bytes)
{
    if (frames < 0 || frameBytes < 0)
        return false;
    // Nothing larger than PTRDIFF_MAX can be allocated, so that is the ceiling.
    const uint64_t limit = uint64_t(PTRDIFF_MAX);
    if (frameBytes != 0 && uint64_t(frames) > limit / uint64_t(frameBytes))
        return false;
    *bytes = size_t(uint64_t(frames) * uint64_t(frameBytes));
    return true;
}

bool resizeAudioBlock(void **block, size_t bytes)
{
    if (bytes == 0) {
        // realloc(p, 0) may free p and still return null; free explicitly so nobody frees twice.
        free(*block);
        *block = nullptr;
        return true;
    }
    void *resized = realloc(*block, bytes);
    if (!resized)
        return false;
    *block = resized;
    return true;
}
