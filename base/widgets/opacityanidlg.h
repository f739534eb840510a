#pragma once

#include "base/widgets/shadowdlg.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace VX {

// A shadow dialog that fades in when shown and fades out before it closes.
class OpacityAniDlg : public ShadowDlg {
    Q_OBJECT
public:
    explicit OpacityAniDlg(QWidget* parent = nullptr);

    void setShowAnimationEnabled(bool enabled);
    bool isShowAnimationEnabled() const { return m_showAnimationEnabled; }
    void setFadeDuration(int ms) { m_fadeDuration = ms; }

    void close() override;

signals:
    void showAniFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGraphicsOpacityEffect* m_effect = nullptr;
    QPropertyAnimation* m_showAnimation = nullptr;
    QPropertyAnimation* m_closeAnimation = nullptr;
    bool m_showAnimationEnabled = true;
    int m_fadeDuration = 50;
};

} // namespace VX
