#pragma once

#include <cstdint>

// Bytes one sample of the given bit depth takes: the depth rounded up to whole bytes, 0 for a
// depth of 0 or less.
int bytesForBits(int bits);

// One stage of the audio pipeline. A consumer pulls frames with read(); the stage pulls what it
// needs from the stage it wraps.
//
// Blocks: read(&block, frames) allocates the block itself when *block is null. A stage may grow,
// shrink, replace or free the block, so every block is a malloc/calloc/realloc block and the
// consumer releases it with free(). On return the block holds exactly the frames reported, in the
// stage's own format; a stage that delivers nothing leaves a null pointer. A non-null block given
// on entry must hold at least frames x channels x bytesPerSample bytes.
//
// The result is the number of frames delivered: above 0 while data flows, 0 at the end, -1 when the
// stage cannot read (format unknown, file not open, no memory). A stage may deliver more frames than
// were asked for (a delay prepends its silence), so consumers use the count returned.
class CAudioSource
{
public:
    CAudioSource();
    virtual ~CAudioSource();

    virtual int bitsPerSample() const;
    virtual int channels() const;
    virtual int64_t read(void **buffer, int64_t frames) = 0;
    virtual bool open();
    virtual int sampleRate() const;
    virtual int64_t length() const;
    virtual int bytesPerSample() const;

protected:
    int m_bitsPerSample;
    int m_channels;
    int m_sampleRate;
    int64_t m_length;
};
