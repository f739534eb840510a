#pragma once

#include "kevrin/common/commonloadingview.h"

#include <QPointer>
#include <QWebEngineView>

namespace VX {

// The web view of embedded pages: no context menu (a right click is only announced), no
// drops, a loading animation while a page loads, and a signal when its render process ended.
class CustomWebEngineView : public QWebEngineView {
    Q_OBJECT
public:
    static constexpr int kLoadingSize = 80;

    explicit CustomWebEngineView(QWidget* parent = nullptr);

    CommonLoadingView* loadingView() const { return m_loading; }
    // How long the animation stays after a page finished loading.
    void setLoadingHideDelayMs(int ms) { m_hideDelayMs = ms; }
    qint64 renderProcessPid() const;

signals:
    void signal_contexMenuEvent();
    void signal_webProcessTerminated();

public slots:
    void onLoadProgressChanged(int progress);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<CommonLoadingView> m_loading;
    int m_hideDelayMs = 200;
};

} // namespace VX
