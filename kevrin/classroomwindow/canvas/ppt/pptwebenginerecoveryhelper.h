#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

namespace VX {

class CustomWebEngineView;
class PPTWebEngineView;

// Reloads the deck's page after its render process ended and returns it to the last known
// position without publishing. A page that keeps crashing is reloaded at most a few times a
// minute; after that the view shows its load-fail panel.
class PPTWebEngineRecoveryHelper : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReloads = 3;

    explicit PPTWebEngineRecoveryHelper(PPTWebEngineView* view);

    void watch(CustomWebEngineView* webView);
    bool isRecovering() const { return m_recovering; }
    QTimer* settleTimer() { return &m_settle; }
    // A step started while the reloaded page settles is newer than the position to restore:
    // the recovery ends without its jump.
    void supersede();
    // The span in which at most kMaxReloads reloads happen.
    void setReloadWindowMs(qint64 ms) { m_windowMs = ms; }

public slots:
    void onWebProcessTerminated();
    void onLoadingEnd();
    void sync();

private:
    PPTWebEngineView* m_view;
    bool m_recovering = false;
    QMetaObject::Connection m_loadingEnd;
    QTimer m_settle;
    QList<qint64> m_reloads; // steady-clock milliseconds
    qint64 m_windowMs = 60000;
};

} // namespace VX
