#pragma once

#include "engine/audio/audiowriter.h"

// Writes a whole source as a PCM WAV file: a 44-byte header whose two size fields hold DEADBEEF
// until the samples are written and are patched at the end.
class CAudioWavWriter : public CAudioWriter
{
public:
    explicit CAudioWavWriter(const wchar_t *fileName);

    int write() override;
};
