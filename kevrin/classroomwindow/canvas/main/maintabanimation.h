#pragma once

#include <QObject>

class QPropertyAnimation;
class QSequentialAnimationGroup;

namespace VX {

class MainTabView;

// Grows a tab in from 30 pixels wide, or shrinks it out to 30, by its minimum width.
class MainTabAnimation : public QObject {
    Q_OBJECT
public:
    explicit MainTabAnimation(MainTabView* tab);

    void startShow();
    void startHide();
    void stop();
    bool isRunning() const;

signals:
    void showAniFinished();
    void hideAniFinished();

private:
    void prepare();
    void finish(bool hidden);

    QSequentialAnimationGroup* m_showGroup = nullptr;
    QSequentialAnimationGroup* m_hideGroup = nullptr;
    QPropertyAnimation* m_width = nullptr;
    MainTabView* m_tab = nullptr;
};

} // namespace VX
