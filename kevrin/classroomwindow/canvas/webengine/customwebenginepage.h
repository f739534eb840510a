#pragma once

#include <QWebEnginePage>

namespace VX {

// The page of the custom web view: its console goes to the log, and after every successful
// load it fixes the viewport to the view.
class CustomWebEnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit CustomWebEnginePage(QObject* parent = nullptr);
    // Clears the HTTP cache of the profile the page shared with every other page.
    ~CustomWebEnginePage() override;

    // Appends a "viewport" meta element to the document's head.
    static QString viewportScript();

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
};

} // namespace VX
