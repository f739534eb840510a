#pragma once

#include "kevrin/common/lottieview.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QSoundEffect;

namespace VX {

// The praise layer of a student's tile: the count in the corner, the sound and the
// animation of a praise.
class PeerPraiseView : public QWidget {
    Q_OBJECT
public:
    PeerPraiseView(uint32_t uid, QWidget* parent);

    void praise();
    void setPraised();
    void setPraiseCount(int count);
    void playPraiseAnimation();

    bool isPraising() const { return m_praising; }
    int shownPraiseCount() const { return m_shownPraiseCount; }
    LottieView* praiseAnimation() const { return m_praiseAnimation; }
    QLabel* praiseLabel() const { return m_praiseLabel; }
    QLabel* praiseIcon() const { return m_praiseIcon; }

    // How long a praise from this layer blocks the next, in ms; tests shorten it.
    static int& praiseGuardMs();
    // Plays the praise sound; the default plays the shipped sound.
    static std::function<void(PeerPraiseView* view)>& soundPlayer();

signals:
    void animationStarted();

public slots:
    void onPraiseButtonClicked();
    void onPraiseAnimationFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    uint32_t m_praiseId = 0;
    bool m_praising = false;
    int m_shownPraiseCount = 0;
    QLabel* m_praiseIcon = nullptr;
    QLabel* m_praiseLabel = nullptr;
    QSoundEffect* m_praiseSound = nullptr;
    QPointer<LottieView> m_praiseAnimation;
};

} // namespace VX
