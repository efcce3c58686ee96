#include "tools/cscript/mediaoperationstatus.h"

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediatrackcollection.h"

namespace {

// Long enough for the encoding of a song of a few seconds, short beside the waits of a script's
// loop.
const int answerWaitMsecs = 250;

} // namespace

MediaOperationStatus::MediaOperationStatus(AutomationContext *context,
                                           std::shared_ptr<TrackImporter::Progress> progress)
    : AutomationObject(context), progress(std::move(progress))
{
}

bool MediaOperationStatus::inProgress() const
{
    // The work runs in this very process, which has nothing else to do while the script waits
    // for it: the answer waits a little for the work to end, and a script that polls does not
    // sleep a round longer than the work takes.
    return !progress->waitFor(answerWaitMsecs);
}

QJSValue MediaOperationStatus::tracks()
{
    QList<int> databaseIds;
    if (progress->done() && progress->databaseId() != 0) {
        databaseIds << progress->databaseId();
    } else if (progress->done()) {
        // A track the library refused in the background because it would take the index past its
        // bound: the script hears of it here, where it looks for the track, as it would have at
        // once for a track added as it is.
        const auto unchanged = [](const MediaLibrary::State &) { return MediaLibrary::Failure::None; };
        if (!context->succeeded(context->library().read(unchanged)))
            return QJSValue();
    }
    return wrap(new MediaTrackCollection(context, databaseIds));
}
