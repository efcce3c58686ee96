/*
 * Runs the ffmpeg program on a lavfi sine source of the given rate and duration with the given
 * channel count. codecArgs come before the path so that they apply to the output. It succeeds only
 * on a normal exit with code 0 within 60 s.
 */
#include "tests/support/tonefile.h"

#include <QProcess>

namespace fixture {

bool writeToneFile(const QString &path, double seconds, int sampleRate, int channels, const QStringList &codecArgs)
{
    const QString tone = QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(seconds);
    QStringList args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", tone, "-ac", QString::number(channels)};
    args << codecArgs << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

} // namespace fixture
