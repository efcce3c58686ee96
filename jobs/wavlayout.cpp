/*
 * Reads a WAV file's audio shape from its chunks and its real size on disk, and compares two such
 * shapes for the same PCM audio.
 */
#include "jobs/wavlayout.h"

#include <QFile>

#include <cstdio>

#include "engine/audio/wavheader.h"

WavLayout WavLayout::read(const QString &path)
{
    WavLayout layout;
    FILE *file = fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return layout;
    const WavChunks chunks = readWavChunks(file);
    const bool ended = fseeko(file, 0, SEEK_END) == 0;
    const off_t fileSize = ended ? ftello(file) : -1;
    fclose(file);

    const WavFormatBlock &format = chunks.format;
    // The layout stays invalid on any of these: a missing or short format block, no data chunk, a
    // zero blockAlign (the divisor below) or an unknown file size.
    if (!chunks.formatFound || !chunks.formatComplete || chunks.formatSize < 16 || !chunks.dataFound
        || format.blockAlign == 0 || fileSize < 0)
        return layout;
    layout.formatTag = format.formatTag;
    layout.channels = format.channels;
    layout.sampleRate = int(format.sampleRate);
    layout.bitsPerSample = format.bitsPerSample;
    // Counts the bytes after dataPosition plus 8, capped by dataSize. With a 1044-byte file,
    // dataPosition 36, dataSize 4000 and blockAlign 4, 1000 bytes are present and frames is 250.
    const qint64 present = qMax<qint64>(0, qint64(fileSize) - qint64(chunks.dataPosition + 8));
    layout.frames = qMin<qint64>(chunks.dataSize, present) / format.blockAlign;
    layout.valid = true;
    return layout;
}

bool WavLayout::sameAudioAs(const WavLayout &other) const
{
    // The extensible form carries the same integer PCM; writers differ in which tag they choose.
    auto pcm = [](int tag) { return tag == 1 || tag == 0xFFFE; };
    return valid && other.valid && pcm(formatTag) && pcm(other.formatTag) && channels == other.channels
        && sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample && frames == other.frames;
}
