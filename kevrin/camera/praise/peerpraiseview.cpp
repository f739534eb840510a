/*
 * Draws a praise over a tile and keeps a second one from starting too soon. praise sets m_praising
 * and asks PUserManager to praise the member; setPraised plays the sound and animation and starts
 * the timer that clears m_praising. So once a praise is accepted, the layer stays blocked until
 * setPraised has been called and its guard time has run out. setPraiseCount works apart from this
 * and touches just the corner icon and label.
 */
#include "kevrin/camera/praise/peerpraiseview.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/common/lottieview.h"
#include "kevrin/model/user/pusermanager.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSoundEffect>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

int& PeerPraiseView::praiseGuardMs()
{
    static int ms = 1000;
    return ms;
}

std::function<void(PeerPraiseView*)>& PeerPraiseView::soundPlayer()
{
    static std::function<void(PeerPraiseView*)> player;
    return player;
}

PeerPraiseView::PeerPraiseView(uint32_t uid, QWidget* parent)
    : QWidget(parent)
    , m_praiseId(uid)
{
    setObjectName(QStringLiteral("PraiseView"));
    m_praiseIcon = new QLabel(this);
    m_praiseIcon->setObjectName(QStringLiteral("PraiseIcon"));
    m_praiseIcon->setFixedSize(16, 16);
    // Hidden to match the starting count of 0: setPraiseCount returns early on an unchanged count
    // and would not hide the icon and label for a first 0.
    m_praiseIcon->hide();
    m_praiseLabel = new QLabel(this);
    m_praiseLabel->setObjectName(QStringLiteral("PraiseLabel"));
    m_praiseLabel->setFixedSize(25, 16);
    m_praiseLabel->setAlignment(Qt::AlignCenter);
    m_praiseLabel->hide();
    auto* shadow = new QGraphicsDropShadowEffect(m_praiseLabel);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(5);
    shadow->setColor(QColor(QStringLiteral("#272727")));
    m_praiseLabel->setGraphicsEffect(shadow);

    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("m_mainVBoxLayout"));
    main->setSpacing(0);
    main->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 2, 5);
    // The stretch and the spacers push the icon and label into the top right corner.
    row->addStretch();
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_praiseIcon, 2);
    row->addWidget(m_praiseLabel, 2);
    main->addLayout(row);
    main->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void PeerPraiseView::praise()
{
    if (m_praising)
        return;
    onPraiseButtonClicked();
}

void PeerPraiseView::onPraiseButtonClicked()
{
    VXLOG_INFO("", m_praiseId);
    m_praising = true;
    PUserManager* users = PUserManager::getInstance();
    if (users->canPraise()) {
        // Without this a refused praise would leave the layer blocked, as the flag is otherwise
        // cleared by the timer in setPraised.
        if (!users->praiseUser(m_praiseId))
            m_praising = false;
        return;
    }
    m_praising = false;
    ToastWidget::showToast(this, uiText("IDS_PRAISE_EXCEEDED").arg(users->getPraiseTotalCount()), 3000);
}

void PeerPraiseView::setPraised()
{
    const bool animationNull = m_praiseAnimation.isNull();
    VXLOG_INFO("", animationNull);
    if (!animationNull)
        return;
    playPraiseAnimation();
    QTimer::singleShot(praiseGuardMs(), this, [this] {
        VXLOG_INFO("onPraiseAnimationFinished");
        m_praising = false;
        // Clearing the pointer lets the next setPraised play again; it does not delete the view.
        // The timer is bound to this object, so it does not fire once the layer is gone.
        m_praiseAnimation = nullptr;
    });
}

void PeerPraiseView::setPraiseCount(int count)
{
    if (count == m_shownPraiseCount)
        return;
    m_shownPraiseCount = count;
    m_praiseIcon->setVisible(count != 0);
    m_praiseLabel->setVisible(count != 0);
    m_praiseLabel->setText(uiText("IDS_MULTIPLY") + QString::number(count));
}

void PeerPraiseView::playPraiseAnimation()
{
    // The sound comes before the animation test, so a call while an animation is up plays the
    // sound again but adds no second animation. An empty function means the shipped sound.
    if (soundPlayer()) {
        soundPlayer()(this);
    } else {
        if (!m_praiseSound) {
            m_praiseSound = new QSoundEffect(this);
            m_praiseSound->setLoopCount(1);
            m_praiseSound->setSource(QUrl(QStringLiteral("qrc:/sound/Praise.wav")));
        }
        m_praiseSound->play();
    }
    if (m_praiseAnimation)
        return;
    m_praiseAnimation = new LottieView(QStringLiteral(":/Lottie/PraiseAnimation.json"), 0x46, this);
    raise();
    VXLOG_INFO("emit animationStarted");
    emit animationStarted();
    m_praiseAnimation->resize(size());
    m_praiseAnimation->show();
    connect(m_praiseAnimation.data(), &LottieView::finished, this, &PeerPraiseView::onPraiseAnimationFinished);
}

// Does nothing: the end of a praise is timed in setPraised, not taken from the animation.
void PeerPraiseView::onPraiseAnimationFinished()
{
}

void PeerPraiseView::resizeEvent(QResizeEvent* event)
{
    // The animation was sized for the old layer, so a resize drops it. deleteLater waits for the
    // event loop, while the null pointer takes effect at once.
    if (m_praiseAnimation) {
        m_praiseAnimation->deleteLater();
        m_praiseAnimation = nullptr;
    }
    QWidget::resizeEvent(event);
}

} // namespace VX
