/*
 * Builds web pages on the default profile, so they share one cache. After a successful load the
 * page runs a script that adds a viewport element, and console output is passed to the log. When a
 * page ends, it asks the profile to clear the HTTP cache, unless the profile's folder lies on a
 * full volume.
 */
#include "kevrin/classroomwindow/canvas/webengine/customwebenginepage.h"

#include "base/logfront.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QWebEngineProfile>

#include <utility>

namespace VX {

namespace {

// Clearing a profile's cache also clears its GPU shader cache, kept beside its data. On a full
// volume that cache could never be made, the clearing never ends, and the profile then breaks
// the heap when the engine ends it at exit.
bool roomForClearing(const QWebEngineProfile& profile)
{
    QString folder = profile.persistentStoragePath();
    // The folder may not exist yet, so the volume is found through the nearest existing parent:
    // with only /a present, /a/b/c becomes /a/b and then /a. The last test ends the climb at the
    // root, whose parent is itself.
    while (!folder.isEmpty() && !QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo storage(folder);
    // Only a valid, ready volume without a free byte blocks the clearing. An off-the-record
    // profile, or a volume that can't be queried, counts as having room.
    return profile.isOffTheRecord() || !storage.isValid() || !storage.isReady() || storage.bytesAvailable() > 0;
}

} // namespace

CustomWebEnginePage::CustomWebEnginePage(QObject* parent) : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
{
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            runJavaScript(viewportScript());
    });
}

CustomWebEnginePage::~CustomWebEnginePage()
{
    QWebEngineProfile* own = profile();
    if (!own)
        return;
    if (roomForClearing(*own)) {
        own->clearHttpCache();
        return;
    }
    // Static, so the warning is logged once per process, however many pages end on a full volume.
    static bool told = false;
    if (!std::exchange(told, true))
        VXLOG_WARNING("web cache not cleared: the profile's folder is on a full volume", own->persistentStoragePath());
}

QString CustomWebEnginePage::viewportScript()
{
    return QStringLiteral(
        "(function() {"
        " var meta = document.createElement('meta');"
        " meta.name = 'viewport';"
        " meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no';"
        " var head = document.getElementsByTagName('head')[0];"
        " if (head) head.appendChild(meta);"
        "})();");
}

void CustomWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                                   int lineNumber, const QString& sourceID)
{
    VXLOG_INFO(QStringLiteral("level=%1,message=%2,lineNumber=%3,sourceID=%4")
                   .arg(QString::number(level), message, QString::number(lineNumber), sourceID));
    // Stays empty for info messages, which are logged once; warnings and errors get a second line
    // with this prefix.
    QString previous;
    if (level == WarningMessageLevel)
        previous = QStringLiteral("[JS CONSOLE MESSAGE][WARNING][LINE %1] [SOURCE %2]: ")
                       .arg(QString::number(lineNumber), sourceID);
    else if (level == ErrorMessageLevel)
        previous = QStringLiteral("[JS CONSOLE MESSAGE][ERROR][LINE %1] [SOURCE %2]: ")
                       .arg(QString::number(lineNumber), sourceID);
    if (!previous.isEmpty())
        VXLOG_INFO(QStringLiteral("previous=%1,message=%2").arg(previous, message));
}

} // namespace VX
