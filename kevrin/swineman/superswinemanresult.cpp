/*
 * Builds the fixed-size panel shown after a game and turns button clicks and the Space key into
 * the nextRound and needClose signals, leaving the reaction to whoever is connected to them. While
 * it is up it holds the keyboard grab, taken in showEvent and given back in closeEvent. A
 * half-second timer started on showing sets the flag that the Space path tests; the "again" button
 * works at once.
 */
#include "kevrin/swineman/superswinemanresult.h"

#include "base/locale.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {

// The translated text needs a %1 marker, which arg() replaces with the number; without one the
// number does not appear.
QString formatted(const char* key, int value)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key)).arg(value);
}

} // namespace

SuperSwineManResult::SuperSwineManResult(int score, int best, QWidget* parent)
    : MaskLayerWidget(parent)
{
    setObjectName(QStringLiteral("SuperSwineManResult"));
    setStyleSheet(QStringLiteral("QFrame#SuperSwineManResult{border-radius: 12px; background: white;}"));
    setFixedSize(350, 420);
    // close() also destroys the panel, so a plain pointer kept elsewhere is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* picture = new QLabel(this);
    picture->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/Image/OurBrenlo/result.png);}"));
    picture->setFixedSize(160, 174);
    const QString labelStyle = QStringLiteral("QLabel{color: #2A3554; font-size: 16px;}");
    auto* scoreLabel = new QLabel(formatted("IDS_CURRENT_SCORE_V3", score), this);
    scoreLabel->setObjectName(QStringLiteral("SuperSwineManResultScore"));
    scoreLabel->setStyleSheet(labelStyle);
    auto* bestLabel = new QLabel(formatted("IDS_HIGHEST_SCORE_V2", best), this);
    bestLabel->setObjectName(QStringLiteral("SuperSwineManResultBest"));
    bestLabel->setStyleSheet(labelStyle);
    m_againButton = new QPushButton(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_NEXT_ROUND")), this);
    m_againButton->setStyleSheet(
        QStringLiteral("QPushButton{border-radius: 23px; background: #2A3554; color: white;}"));
    m_againButton->setFixedSize(160, 46);
    m_againButton->setCursor(Qt::PointingHandCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 51, 0, 0);
    column->setSpacing(0);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(scoreLabel, 0, Qt::AlignHCenter);
    column->addSpacing(3);
    column->addWidget(bestLabel, 0, Qt::AlignHCenter);
    column->addSpacing(33);
    column->addWidget(m_againButton, 0, Qt::AlignHCenter);
    column->addStretch();

    m_closeButton = new QPushButton(this);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/Image/OurBrenlo/close_btn.png);}"));
    m_closeButton->setFixedSize(40, 40);
    // Placed by hand, outside the layout: 300 + 40 leaves 10 px to the right edge of the 350 px
    // panel, the same as above it.
    m_closeButton->move(300, 10);
    m_closeButton->setCursor(Qt::PointingHandCursor);

    connect(m_closeButton, &QPushButton::clicked, this, &SuperSwineManResult::needClose);
    connect(m_againButton, &QPushButton::clicked, this, &SuperSwineManResult::nextRound);
}

void SuperSwineManResult::showEvent(QShowEvent* event)
{
    grabKeyboard();
    if (maskFrame())
        maskFrame()->lower();
    QPointer<SuperSwineManResult> self(this);
    // The timer is bound to this object, so a panel deleted within the 500 ms gets no call.
    QTimer::singleShot(500, this, [self] {
        if (self)
            self->ready = true;
    });
    MaskLayerWidget::showEvent(event);
}

// A held key also yields auto-repeated releases, so only the real one counts. The signal runs
// directly connected slots before the base handler, so such a slot may close the panel but must
// not delete it outright.
void SuperSwineManResult::keyReleaseEvent(QKeyEvent* event)
{
    // A Space held from the game does not start the next one at once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && ready)
        emit nextRound();
    MaskLayerWidget::keyReleaseEvent(event);
}

void SuperSwineManResult::closeEvent(QCloseEvent* event)
{
    releaseKeyboard();
    MaskLayerWidget::closeEvent(event);
}

} // namespace VX
