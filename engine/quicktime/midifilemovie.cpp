#include "engine/quicktime/midifilemovie.h"

#include <QFile>
#include <QtEndian>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const char DefaultSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

// Frames rendered at a time.
const int BlockFrames = 1024;
// Notes still ringing when the song ends get this long to die away.
const int MaxTailSeconds = 2;

// The synthesizer parses the file only once it plays, and a file it cannot parse just plays as
// silence; so the chunk structure is checked here, where a failure can still be reported, and the
// events by a first block played (playerReadsFile).
bool hasSoundChunks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    qint64 pos = 0;
    int tracks = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 8)
            return false;
        const QByteArray id = data.mid(pos, 4);
        const quint32 length = qFromBigEndian<quint32>(data.constData() + pos + 4);
        if ((pos == 0) != (id == "MThd") || (pos == 0 && length < 6))
            return false;
        if (quint64(length) > quint64(data.size() - pos - 8))
            return false;
        tracks += id == "MTrk";
        pos += 8 + qint64(length);
    }
    return tracks > 0;
}

struct SynthDeleter
{
    void operator()(fluid_settings_t *p) const { delete_fluid_settings(p); }
    void operator()(fluid_synth_t *p) const { delete_fluid_synth(p); }
    void operator()(fluid_player_t *p) const { delete_fluid_player(p); }
};

// A synthesizer playing one file from its start; empty when any part of it cannot be made.
struct Performance
{
    std::unique_ptr<fluid_settings_t, SynthDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    std::unique_ptr<fluid_player_t, SynthDeleter> player;
};

Performance startPerformance(const QString &path, int sampleRate, const QString &soundFont)
{
    Performance made;
    made.settings.reset(new_fluid_settings());
    if (!made.settings)
        return Performance();
    fluid_settings_setnum(made.settings.get(), "synth.sample-rate", sampleRate);
    // Offline rendering: the player must advance with the frames written, not with the clock.
    fluid_settings_setstr(made.settings.get(), "player.timing-source", "sample");
    fluid_settings_setint(made.settings.get(), "synth.lock-memory", 0);

    made.synth.reset(new_fluid_synth(made.settings.get()));
    if (!made.synth
        || (!soundFont.isEmpty()
            && fluid_synth_sfload(made.synth.get(), soundFont.toUtf8().constData(), 1) == FLUID_FAILED))
        return Performance();
    made.player.reset(new_fluid_player(made.synth.get()));
    if (!made.player || fluid_player_add(made.player.get(), path.toUtf8().constData()) != FLUID_OK
        || fluid_player_play(made.player.get()) != FLUID_OK)
        return Performance();
    return made;
}

// The player reads the file only in the first block it plays, and a file whose events it cannot
// read ends it there and then; a song it has read plays on for a while after its last event.
bool playerReadsFile(const QString &path)
{
    const Performance performance = startPerformance(path, 44100, QString());
    if (!performance.player)
        return false;
    std::vector<float> left(BlockFrames), right(BlockFrames);
    return fluid_synth_write_float(performance.synth.get(), BlockFrames, left.data(), 0, 1, right.data(), 0, 1)
        == FLUID_OK
        && fluid_player_get_status(performance.player.get()) != FLUID_PLAYER_DONE;
}

qint16 toSample(float value)
{
    return qint16(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

QString MidiFileMovie::soundFontPath()
{
    const QString chosen = qEnvironmentVariable(SoundFontVariable);
    return chosen.isEmpty() ? QString::fromLatin1(DefaultSoundFont) : chosen;
}

MidiFileMovie::MidiFileMovie(const QString &path)
    : m_path(path)
{
}

bool MidiFileMovie::open()
{
    m_soundFont = soundFontPath();
    return fluid_is_soundfont(m_soundFont.toUtf8().constData()) && hasSoundChunks(m_path)
        && playerReadsFile(m_path);
}

bool MidiFileMovie::render(int sampleRate, int channels, const FrameSink &sink)
{
    const Performance performance = startPerformance(m_path, sampleRate, m_soundFont);
    if (!performance.player)
        return false;
    fluid_synth_t *synth = performance.synth.get();
    fluid_player_t *player = performance.player.get();

    std::vector<float> left(BlockFrames), right(BlockFrames);
    std::vector<qint16> out(size_t(BlockFrames) * size_t(channels));
    // Renders one block; false when the sink refuses it. silent tells whether the block was silence.
    auto block = [&](bool *silent) {
        if (fluid_synth_write_float(synth, BlockFrames, left.data(), 0, 1, right.data(), 0, 1) != FLUID_OK)
            return false;
        float peak = 0.0f;
        for (int i = 0; i < BlockFrames; ++i) {
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            if (channels == 2) {
                out[2 * i] = toSample(left[i]);
                out[2 * i + 1] = toSample(right[i]);
            } else {
                out[i] = toSample(0.5f * (left[i] + right[i]));
            }
        }
        *silent = peak < 1.0f / 32768.0f;
        return sink(out.data(), BlockFrames);
    };

    // The player goes on playing silence for a while after the last event, so the song's end is
    // taken from its ticks, and the ringing out is measured here.
    bool silent = false;
    do {
        if (!block(&silent))
            return false;
    } while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING
             && fluid_player_get_current_tick(player) < fluid_player_get_total_ticks(player));
    for (long tail = 0; tail < long(MaxTailSeconds) * sampleRate && !silent; tail += BlockFrames) {
        if (!block(&silent))
            return false;
    }
    return true;
}
