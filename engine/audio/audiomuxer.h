#pragma once

#include <cstddef>
#include <vector>

#include "engine/audio/audiosource.h"

// Joins several sources into one stream whose frames carry the channels of source 1, then those of
// source 2, and so on. The stream lasts as long as its longest source; shorter ones are padded
// with silence. The sources are not owned, and opened only by open().
class CAudioMuxer : public CAudioSource
{
public:
    CAudioMuxer();
    ~CAudioMuxer() override;

    // Opens every source; fails without sources or when they differ in bits per sample or rate.
    bool open() override;
    // When memory runs out the read ends the stream: it returns 0.
    int64_t read(void **buffer, int64_t frames) override;

    void addSource(CAudioSource *source);
    // Replaces source number (1-based); does nothing for a number out of range.
    void setSourceAt(int number, CAudioSource *source);
    int sourceCount() const;

private:
    void padSource(size_t index, int64_t frames, size_t frameBytes);
    void interleave(void **buffer, int64_t frames);
    void freeBlocks();

    // The blocks and frame counts of the read in progress, one per source.
    std::vector<void *> m_blocks;
    std::vector<int64_t> m_frameCounts;
    int m_sourceCount;
    std::vector<CAudioSource *> m_sources;
};
