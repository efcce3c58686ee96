#pragma once

#include <QByteArray>
#include <QString>

#include "tools/cscript/trackencoder.h"

// What the host's two modules offer: FFmpeg's audio codecs in one, Qt's image formats in the
// other, each a shared module of its own beside the host. The libraries behind them are more than
// a hundred, and loading them would cost every script run more than all the rest of its start;
// most runs need neither, a conversion without a cover only the first.
struct AudioModule
{
    TrackEncoder::Probe (*probe)(const QString &path);
    double (*encode)(const QString &source, const QString &target, TrackEncoder::Codec codec, const QString &title);
};

struct PictureModule
{
    QByteArray (*readCover)(const QString &path);
};

// The modules' files, in the host's own folder, and the one function each exports by that name.
#define CSCRIPT_AUDIO_MODULE_FILE "cscript-audio.so"
#define CSCRIPT_AUDIO_MODULE_ENTRY "cscriptAudioModule"
#define CSCRIPT_PICTURE_MODULE_FILE "cscript-pictures.so"
#define CSCRIPT_PICTURE_MODULE_ENTRY "cscriptPictureModule"
