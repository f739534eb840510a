#include "kevrin/classroomwindow/canvas/webengine/customwebenginepage.h"

#include "base/logfront.h"

#include <QWebEngineProfile>

namespace VX {

CustomWebEnginePage::CustomWebEnginePage(QObject* parent) : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
{
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            runJavaScript(viewportScript());
    });
}

CustomWebEnginePage::~CustomWebEnginePage()
{
    if (profile())
        profile()->clearHttpCache();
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
