#pragma once

#include "kevrin/classroomwindow/score/congratulationinfo.h"
#include "kevrin/room/basecmd.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace VX {

class CongratulationWidget;
class ScoreHttpHelper;
class ScoreNotifier;

// What both roles' score controllers share: their own service requests and push notices,
// and the congratulation banners, shown one after another.
class ScoreBaseObject : public QObject {
    Q_OBJECT
public:
    explicit ScoreBaseObject(QObject* parent = nullptr);

    ScoreHttpHelper* httpHelper() const { return m_http; }
    ScoreNotifier* notifier() const { return m_notifier; }
    CongratulationWidget* currentCongratulation() const;
    int queuedCongratulations() const { return m_congratulations.size(); }

    // The course of the open class window; empty when none is open.
    static QString courseId();

public slots:
    virtual void openGiftPanel();
    virtual void onScoreSync(const VX::ScoreSyncCmd& cmd);
    virtual void onPKResultWidgetDestroyed();

protected:
    QWidget* parentWidget() const { return m_parentWidget; }
    void showCongratulation(const CongratulationInfo& info);
    void showNextCongratulation();

    ScoreHttpHelper* m_http = nullptr;
    ScoreNotifier* m_notifier = nullptr;

private:
    QWidget* m_parentWidget = nullptr;
    QPointer<CongratulationWidget> m_congratulation;
    QList<CongratulationInfo> m_congratulations;
};

} // namespace VX
