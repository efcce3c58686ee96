/*
 * Writes the header first with placeholder sizes, then streams the samples under the WAV data
 * limit. Only after every sample is written does it seek back and patch the two size fields.
 */
#include "engine/audio/audiowavwriter.h"

#include "engine/audio/audiosource.h"
#include "engine/audio/wavheader.h"

CAudioWavWriter::CAudioWavWriter(const wchar_t *fileName)
    : CAudioWriter(fileName)
{
}

int CAudioWavWriter::write()
{
    FILE *file = nullptr;
    const int created = createFile(&file);
    if (created != AudioWriteDone)
        return created;

    unsigned char header[WavHeaderBytes];
    wavHeader(header,
              pcmFormatBlock(m_source->channels(), m_source->sampleRate(), m_source->bytesPerSample(),
                           m_source->bitsPerSample()),
              WavSizePlaceholder, WavSizePlaceholder);
    if (fwrite(header, 1, sizeof header, file) != sizeof header)
        return finish(file, AudioWriteFailed);

    uint64_t written = 0;
    const int result = writeBlocks(file, &written, WavMaxDataBytes);
    // After any failure while writing samples, the file is closed with the placeholders still in
    // its header.
    if (result != AudioWriteDone)
        return finish(file, result);
    return finish(file, patchWavSizes(file, written) ? AudioWriteDone : AudioWriteFailed);
}
