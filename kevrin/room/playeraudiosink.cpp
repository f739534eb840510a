#include "kevrin/room/playeraudiosink.h"

#include <QtGlobal>

namespace VX {

namespace {

constexpr char kRankVariable[] = "GST_PLUGIN_FEATURE_RANK";
// Every sink an automatic choice may take on Linux other than the sound server's.
constexpr char kOffServerSinks[] = "alsasink:NONE,openalsink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,"
                                   "sdlaudiosink:NONE,pipewiresink:NONE";

} // namespace

QByteArray soundServerOnlyRanks(const QByteArray& current)
{
    const QByteArray ours(kOffServerSinks);
    const QByteArray theirs = current.trimmed();
    return theirs.isEmpty() ? ours : ours + ',' + theirs;
}

void keepPlayersOnSoundServer()
{
    qputenv(kRankVariable, soundServerOnlyRanks(qgetenv(kRankVariable)));
}

} // namespace VX
