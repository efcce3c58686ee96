#include "tools/cscript/hostmodules.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" Q_DECL_EXPORT const AudioModule *cscriptAudioModule()
{
    // FFmpeg's notes on what it encodes are no business of the script's output.
    av_log_set_level(AV_LOG_ERROR);
    static const AudioModule module { &TrackEncoder::probe, &TrackEncoder::encode };
    return &module;
}
