/*
 * Builds a fixed-size about box and runs its two extras: icon clicks that set off animations, and
 * Space releases that open the credits panel. The clicks left are counted in a variable shared by
 * the whole file, the Space releases in the dialog itself. Showing the dialog refills the first
 * count and puts the icon back, and hiding it clears the second, so each opening starts afresh.
 */
#include "kevrin/mainwindow/about/aboutdlg.h"

#include "base/updateutility.h"
#include "base/widgets/clickablelabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/mainwindow/about/ourbrenlo.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "base/uitext.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kIconNudges = 3;
constexpr int kToastMs = 1500;
const QPoint kIconHome(99, 72);

int g_iconNudgesLeft = kIconNudges;

QLabel* centredLabel(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutDlg::AboutDlg(QWidget* parent)
    : MaskLayerDlg(parent)
{
    // The release's own number only where the installation has no version file; a file
    // that is not a version is logged and not shown.
    if (!ReadInstalledVersion(QCoreApplication::applicationDirPath() + QLatin1Char('/'), &m_version))
        m_version = DefaultInstalledVersion;

    setObjectName(QStringLiteral("AboutDlg"));
    setFixedSize(282, 400);
    addTitleButtons(CloseButton);

    auto* column = new QVBoxLayout(contentFrame());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(165);
    column->addSpacing(8);
    column->addWidget(centredLabel(QStringLiteral("AboutDlgTitle"), uiText("IDS_APP_NAME"), this));
    column->addSpacing(55);
    column->addWidget(centredLabel(QStringLiteral("AboutDlgVersion"), uiText("IDS_VERSION_NUM"), this));
    column->addSpacing(5);
    // versionText() is read once here, so m_version has to be settled before the labels are built.
    column->addWidget(centredLabel(QStringLiteral("AboutDlgVersion"), versionText(), this));
    column->addSpacing(40);
    column->addWidget(centredLabel(QStringLiteral("AboutDlgAuthorize"), uiText("IDS_COPYRIGHT"), this));
    column->addStretch();

    // The icon stays outside the column so that an animation can set its position freely; the
    // spacing at the top of the column leaves room for it.
    m_icon = new ClickableLabel(this);
    m_icon->setObjectName(QStringLiteral("AboutDlgIcon"));
    m_icon->setFixedSize(80, 80);
    m_icon->setCursor(Qt::PointingHandCursor);
    m_icon->move(kIconHome);
    connect(m_icon, &ClickableLabel::clicked, this, &AboutDlg::onIconClicked);
}

int AboutDlg::iconNudgesLeft()
{
    return g_iconNudgesLeft;
}

QString AboutDlg::versionText() const
{
    return QStringLiteral("V") + m_version;
}

// Repeats from a held key are ignored, so only real releases count. The third one opens the
// credits, whose parent is the main window because this dialog closes right after.
void AboutDlg::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        ++m_spaceReleaseCount;
        if (m_spaceReleaseCount > 2) {
            auto* credits = new OurBrenlo(MainWindow::instance());
            credits->show();
            close();
        } else {
            // A pause longer than the interval starts the count again.
            const int reached = m_spaceReleaseCount;
            // Each release starts its own timer, which resets the count only if no other release
            // followed. With releases at 0 s and 2 s and the default 3000 ms, the first timer
            // finds 2 instead of 1 and does nothing; the second resets the count at 5 s.
            QTimer::singleShot(m_spaceResetMs, this, [this, reached] {
                if (m_spaceReleaseCount == reached)
                    m_spaceReleaseCount = 0;
            });
        }
    }
    MaskLayerDlg::keyReleaseEvent(event);
}

// The counter drops before the choice is made: from 3, the first click leaves 2 and shakes, the
// second leaves 1 and shakes with a toast, the third leaves 0 and lets the icon fall. Later clicks
// do nothing until showEvent() refills the counter.
void AboutDlg::onIconClicked()
{
    if (g_iconNudgesLeft <= 0)
        return;
    --g_iconNudgesLeft;
    auto* animation = new QPropertyAnimation(m_icon, "pos", this);
    animation->setDuration(m_iconAnimationMs);
    if (g_iconNudgesLeft > 0) {
        animation->setStartValue(m_icon->pos());
        animation->setKeyValueAt(0.25, QPoint(79, 72));
        animation->setKeyValueAt(0.75, QPoint(119, 72));
        animation->setEndValue(m_icon->pos());
        animation->setEasingCurve(QEasingCurve::OutQuad);
        if (g_iconNudgesLeft == 1)
            ToastWidget::showToast(this, uiText("IDS_DONT_TOUCH_ME"), kToastMs);
    } else {
        animation->setStartValue(m_icon->pos());
        // Ends 10 below the bottom edge, at y 410 for the height of 400, so the icon is out of
        // sight.
        animation->setEndValue(QPoint(m_icon->x(), height() + 10));
        animation->setEasingCurve(QEasingCurve::InBack);
        ToastWidget::showToast(this, uiText("IDS_I_FLY_THE_COOP"), kToastMs);
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AboutDlg::showEvent(QShowEvent* event)
{
    g_iconNudgesLeft = kIconNudges;
    // A fall still running from the last showing would carry the icon off again.
    const auto animations = findChildren<QPropertyAnimation*>();
    for (QPropertyAnimation* animation : animations)
        animation->stop();
    m_icon->move(kIconHome);
    // Key releases go to the widget with the focus, so the Space count depends on this.
    setFocus(Qt::OtherFocusReason);
    MaskLayerDlg::showEvent(event);
}

void AboutDlg::hideEvent(QHideEvent* event)
{
    m_spaceReleaseCount = 0;
    MaskLayerDlg::hideEvent(event);
}

} // namespace VX
