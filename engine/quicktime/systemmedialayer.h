#pragma once

#include <QHash>
#include <QString>

#include "engine/quicktime/medialayer.h"

// The media layer of the system: audio files are decoded by the FFmpeg libraries, Standard MIDI
// files are played by FluidSynth with a General MIDI soundfont. Movies are written as 16-bit AIFF
// (no exporter) or as WAV through the 'spit'/'WAVE' exporter in the format of its description.
class SystemMediaLayer : public MediaLayer
{
public:
    // Answered for 'qtim': this layer carries every role the converter asks of a version 7 layer.
    static constexpr qint32 Version = 0x07000000;

    qint16 start() override;
    void enterToolbox() override {}
    qint16 systemAttribute(quint32 selector, qint32 *value) override;
    void leaveToolbox() override {}
    void terminate() override;

    qint16 fileSpecFromPath(const QByteArray &nativePath, MediaFileSpec *fileSpec) override;

    qint16 openMediaFile(const MediaFileSpec &fileSpec, qint16 *fileRef) override;
    qint16 movieFromFile(qint16 fileRef, MediaMovie **movie) override;
    void closeMediaFile(qint16 fileRef) override;
    qint16 writeMovie(MediaMovie *movie, const MediaFileSpec &target, quint32 fileType, quint32 creator,
                      MediaComponent *exporter) override;
    void releaseMovie(MediaMovie *movie) override;

    MediaComponent *openComponent(quint32 type, quint32 subtype) override;
    MediaHandle *clearedHandle(int size) override;
    qint16 setSoundDescription(MediaComponent *exporter, MediaHandle *description, quint32 mediaType) override;
    void releaseComponent(MediaComponent *component) override;
    void releaseHandle(MediaHandle *handle) override;

private:
    QHash<qint16, QString> m_openFiles;
    qint16 m_nextFileRef = 1;
};
