#pragma once

#include "kevrin/classroomwindow/canvas/ppt/command/scriptrunner.h"

#include <QPointer>
#include <QWebEnginePage>

namespace VX {

// Page calls on a web engine page; nothing once the page is gone.
class WebEngineScriptRunner : public ScriptRunner {
public:
    explicit WebEngineScriptRunner(QWebEnginePage* page) : m_page(page) {}

    void runScript(const QString& script, const ResultCallback& callback) override
    {
        if (!m_page)
            return;
        if (callback)
            m_page->runJavaScript(script, [callback](const QVariant& result) { callback(result); });
        else
            m_page->runJavaScript(script);
    }

private:
    QPointer<QWebEnginePage> m_page;
};

} // namespace VX
