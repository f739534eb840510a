#pragma once

#include <QObject>
#include <QTimer>

namespace VX {

class PPTWebEngineView;

// Makes the deck's web view the first time the deck is needed and removes it with the view;
// once the new page is ready it takes the deck back to the position the room knows.
class PPTWebEngineSwitcher : public QObject {
    Q_OBJECT
public:
    explicit PPTWebEngineSwitcher(PPTWebEngineView* view);

    bool isSwitchInState() const { return !m_switchedOut; }
    bool isSyncPending() const { return m_syncPending; }
    void switchIn();
    void switchOut();
    // The page's time to settle after loading ended, before the restore jump. A reload after
    // the render process ended does not start it.
    QTimer* settleTimer() { return &m_settle; }
    // A step started while the page settles is newer than the position the restore would
    // take: the restore due is dropped; a later loading end still restores.
    void supersede() { m_settle.stop(); }

public slots:
    void onLoadFinished();
    void syncOnSwitchIn();

private:
    void stopWaiting();

    PPTWebEngineView* m_view;
    bool m_syncPending = false;
    bool m_switchedOut = true;
    QMetaObject::Connection m_loadingEnd;
    QTimer m_settle;
};

} // namespace VX
