/*
 * Declares a raised-hand row and the helper that animates it. The row picks the kind of animation
 * and signals that it wants to play; playAnimation() then passes control to the helper, whose
 * finished signals lead the row on to its display time or its closing. The two hold pointers to
 * each other, and the helper is a child of the row, so both go together.
 */
#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QFrame>
#include <QObject>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace VX {

class HandupItem;

// The fade-in and the fold-away of one row.
class HandupItemAnimations : public QObject {
    Q_OBJECT

public:
    HandupItemAnimations(HandupItem* item, QGraphicsOpacityEffect* effect);

    void startShowAnimation();
    void startHideAnimation();
    // 0 is a show and 1 a hide; playAnimation() treats any value but 0 as a hide.
    void setAnimationType(int type) { m_animationType = type; }
    int animationType() const { return m_animationType; }
    void setDuration(int ms);

signals:
    void showAnimationFinished();
    void hideAnimationFinished();

private:
    QParallelAnimationGroup* m_group = nullptr;
    // Leaves m_group for a show and rejoins it for a hide.
    QPropertyAnimation* m_heightAnimation = nullptr;
    QPropertyAnimation* m_opacityAnimation = nullptr;
    HandupItem* m_item = nullptr;
    int m_animationType = 0;
    // The current link from the group's finished signal to one of the two signals above.
    QMetaObject::Connection m_finished;
};

// One raised hand: the member's name, a hand icon and the button that calls the member to
// speak on the board.
class HandupItem : public QFrame {
    Q_OBJECT

public:
    // Also the height from which a hide starts folding.
    static constexpr int kRowHeight = 32;
    static constexpr int kRowWidth = 173;

    HandupItem(const OrvixSdk::UserInfo& member, QWidget* parent = nullptr);

    void applyShowAnimation();
    void applyHideAnimation();
    void playAnimation();
    bool isHiding() const;
    void updateActionButton();

    quint32 uid() const { return m_userInfo.uid; }
    unsigned int stateBits() const { return m_userInfo.state_bits; }
    QPushButton* actionButton() const { return m_actionButton; }
    QGraphicsOpacityEffect* opacityEffect() const { return m_opacityEffect; }
    HandupItemAnimations* animations() const { return m_animations; }
    QTimer* displayTimer() const { return m_displayTimer; }

    // How long a row stays after its fade-in, and how long one animation takes.
    void setDurations(int displayMs, int animationMs);

signals:
    // Requests rather than notices: nothing moves until the receiver calls playAnimation().
    void applyStartShow(HandupItem* self);
    void applyStartHide(HandupItem* self);
    void animationFinished(HandupItem* self);

public slots:
    void OnClickSpeak();
    void OnUserStageStateChange(bool set);
    void OnUserMicStateChange(bool set);
    void onShowAnimationFinished();
    void onHideAnimationFinished();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A copy made at construction; afterwards the two state slots change its bits.
    OrvixSdk::UserInfo m_userInfo;
    QPushButton* m_actionButton = nullptr;
    QGraphicsOpacityEffect* m_opacityEffect = nullptr;
    HandupItemAnimations* m_animations = nullptr;
    QTimer* m_displayTimer = nullptr;
    // Milliseconds from the end of the fade-in to the request to hide.
    int m_displayMs = 5000;
};

} // namespace VX
