// The Standard MIDI file reader, in full and for the title only, and what the conversion does with
// its tracks: the piano part split off (with and without detection of the piano's program), its
// velocities evened out, and the result written again, as a General MIDI song takes that road
// before its signal is rendered.

#include <QString>

#include <cstdint>
#include <cstdlib>

#include "engine/midifile/midifileparser.h"
#include "engine/midifile/midifilewriter.h"
#include "engine/midifile/midipianoextractor.h"
#include "engine/midifile/midivelocityprocessor.h"
#include "tests/fuzz/fuzzscratch.h"

namespace {

void writeTracks(const CMidiFileParser &parser, const CMidiTrackList &tracks, const QString &path)
{
    CMidiFileWriter writer(path);
    writer.setSmpte(parser.smpte());
    writer.setFormat(parser.format());
    writer.setDivision(parser.division());
    writer.setSmpteFormat(parser.smpteFormat());
    if (writer.write(tracks) != 0)
        return;
    // What the writer made is read again by the next step of the conversion.
    CMidiFileParser again(path);
    if (again.parse() != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input = fuzz::scratchDir() + "/song.mid";
    const QString written = QString::fromStdString(fuzz::scratchDir() + "/piano.mid");
    fuzz::writeFile(input, data, size);

    CMidiFileParser parser(QString::fromStdString(input));
    const int code = parser.parse();
    // The General MIDI list reads titles only, and must see every file as the full reading does.
    CMidiFileParser titleOnly(QString::fromStdString(input));
    if (titleOnly.readTitle() != code || titleOnly.title() != parser.title())
        std::abort();
    if (code != 0)
        return 0;
    const CMidiTrackList tracks = parser.tracks();

    for (const bool autoDetect : {false, true}) {
        CMidiPianoExtractor extractor;
        extractor.setAutoDetect(autoDetect);
        extractor.setTracks(tracks);
        extractor.process();
        (void)extractor.otherMidiEventCount();

        CMidiVelocityProcessor processor;
        processor.setTracks(extractor.pianoTracks());
        processor.enableNormalize();
        processor.process();
        writeTracks(parser, processor.tracks(), written);
        if (autoDetect)
            writeTracks(parser, extractor.otherTracks(), written);
    }
    return 0;
}
