/*
 * Builds the bar of control buttons that slides out by a member's tile, and the small icon widget.
 * The identity picks the button list, and clicks leave as signals carrying the new checked state
 * where a button has one. The bar itself stays put while its inner container slides down into view
 * or up out of it, clipped by the bar's edges. show() cancels a pending hide and slides in, hide()
 * waits and then slides out, and close() disappears at once.
 */
#include "kevrin/camera/peerfunctionview.h"

#include "base/uitext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace VX {

namespace {

struct ButtonSpec {
    int id;
    const char* objectName;
    const char* tip;
    const char* checkedTip; // null: not checkable
};

// The rows must stay in id order without gaps, because specOf uses the id as a position.
const ButtonSpec kButtonSpecs[] = {
    {1, "FunctionStageButton", "IDS_FUNCTION_STAGE_BUTTON", "IDS_FUNCTION_STAGE_OFF_BUTTON"},
    {2, "FunctionMicrophoneButton", "IDS_FUNCTION_MICROPHONE_BUTTON", "IDS_FUNCTION_MICROPHONE_OFF_BUTTON"},
    {3, "FunctionReportEchoButton", "IDS_FUNCTION_REPORT_ECHO_BUTTON", nullptr},
    {4, "FunctionAuthorizeAllButton", "IDS_FUNCTION_AUTHORIZE_ALL_BUTTON", "IDS_FUNCTION_AUTHORIZE_ALL_OFF_BUTTON"},
    {5, "FunctionAuthorizePenButton", "IDS_FUNCTION_AUTHORIZE_PEN_BUTTON", "IDS_FUNCTION_AUTHORIZE_PEN_OFF_BUTTON"},
    {6, "FunctionGivePraisingButton", "IDS_FUNCTION_GIVE_PRAISING_BUTTON", nullptr},
    {7, "FunctionCloseAllMicrophonesButton", "IDS_FUNCTION_CLOSE_ALL_MICROPHONES_BUTTON", nullptr},
    {8, "FunctionOpenAllMicrophonesButton", "IDS_FUNCTION_OPEN_ALL_MICROPHONES_BUTTON", nullptr},
};

// The id must be 1 to 8; id 3 reads row 2, the echo report button. Nothing checks the range here.
const ButtonSpec& specOf(int id)
{
    return kButtonSpecs[id - 1];
}

// One button as the bar shows it; the tips are looked up once per process.
struct ButtonEntry {
    int id;
    QString tip;
    QString checkedTip;
};

QList<ButtonEntry> entriesOf(std::initializer_list<int> ids)
{
    QList<ButtonEntry> out;
    for (int id : ids) {
        const ButtonSpec& s = specOf(id);
        // A button without a checked tip gets an empty string, which setChecked never shows.
        out << ButtonEntry{id, uiText(s.tip), s.checkedTip ? uiText(s.checkedTip) : QString()};
    }
    return out;
}

// Identity 9 gets the teacher's list and 12 the assistant's; any other value falls through to the
// student's. The lists are built on the first call, so a later change of interface language does
// not reach the tips.
const QList<ButtonEntry>& entriesFor(int identity)
{
    static const QList<ButtonEntry> teacher = entriesOf({1, 2, 7, 8});
    static const QList<ButtonEntry> assistant = entriesOf({1, 2, 3, 4, 5});
    static const QList<ButtonEntry> student = entriesOf({1, 2, 3, 4, 5, 6});
    if (identity == 9)
        return teacher;
    if (identity == 12)
        return assistant;
    return student;
}

// Used both for the wait before hiding and for each slide, so hide() takes about 200 ms until the
// bar is gone.
constexpr int kSlideMs = 100;

} // namespace

QList<int> PeerFunctionView::buttonSet(int identity)
{
    QList<int> ids;
    for (const ButtonEntry& e : entriesFor(identity))
        ids << e.id;
    return ids;
}

// The tile is the widget the bar is placed against, while the parent is the widget whose
// coordinates it is placed in; they are separate arguments.
PeerFunctionView::PeerFunctionView(int identity, QWidget* tile, QWidget* parent)
    : QWidget(parent)
    , m_identity(identity)
    , m_anchor(tile)
{
    m_container = new QFrame(this);
    m_container->setObjectName(QStringLiteral("FunctionContainer"));
    m_buttonLayout = new QHBoxLayout(m_container);
    m_buttonLayout->setSpacing(4);
    m_buttonLayout->setContentsMargins(6, 6, 6, 6);
    for (const ButtonEntry& e : entriesFor(identity)) {
        const ButtonSpec& s = specOf(e.id);
        auto* b = new QPushButton(m_container);
        b->setObjectName(QString::fromLatin1(s.objectName));
        b->setFixedSize(24, 24);
        b->setCursor(Qt::PointingHandCursor);
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        b->setToolTip(e.tip);
        b->setCheckable(s.checkedTip != nullptr);
        m_buttonLayout->addWidget(b);
        m_buttons.insert(e.id, b);
        // The order is kept apart so that buttonIds() can report it as displayed.
        m_order << e.id;
    }
    // Six 24-pixel buttons with 4-pixel gaps and 6-pixel margins give 6*24 + 5*4 + 12 = 176 by 36.
    // The container is sized by hand because it sits in no layout, which leaves its position free
    // for the animations.
    resize(m_buttonLayout->sizeHint());
    m_container->resize(size());

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kSlideMs);

    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        QPushButton* b = it.value();
        switch (it.key()) {
        case StageButton:
            // clicked comes after the button has toggled, so isChecked() is already the new state.
            // setChecked() from code does not emit clicked, so updating a button never loops back
            // as a request.
            connect(b, &QPushButton::clicked, this, [this, b] {
                // The bar goes first, so it is already hidden when the receivers of the signal
                // run.
                close();
                emit stageButtonClicked(b->isChecked());
            });
            break;
        case MicrophoneButton:
            connect(b, &QPushButton::clicked, this, [this, b] { emit microphoneButtonClicked(b->isChecked()); });
            break;
        case AuthorizeAllButton:
            connect(b, &QPushButton::clicked, this, [this, b] { emit authorizeAllButtonClicked(b->isChecked()); });
            break;
        case AuthorizePenButton:
            connect(b, &QPushButton::clicked, this, [this, b] { emit authorizePenButtonClicked(b->isChecked()); });
            break;
        case ReportEchoButton:
            connect(b, &QPushButton::clicked, this, &PeerFunctionView::reportEchoButtonClicked);
            break;
        case GivePraisingButton:
            connect(b, &QPushButton::clicked, this, &PeerFunctionView::givePraisingButtonClicked);
            break;
        case CloseAllMicrophonesButton:
            connect(b, &QPushButton::clicked, this, &PeerFunctionView::closeAllMicrophonesButtonClicked);
            break;
        case OpenAllMicrophonesButton:
            connect(b, &QPushButton::clicked, this, &PeerFunctionView::openAllMicrophonesButtonClicked);
            break;
        }
    }
    if (tile)
        connect(tile, &QObject::destroyed, this, &PeerFunctionView::destroyLater);

    m_showAnimation = new QPropertyAnimation(m_container, "pos", this);
    m_showAnimation->setDuration(kSlideMs);
    m_showAnimation->setEndValue(QPoint(0, 0));
    // No start value is set, so the slide out begins wherever the container is, even halfway
    // through sliding in.
    m_hideAnimation = new QPropertyAnimation(m_container, "pos", this);
    m_hideAnimation->setDuration(kSlideMs);
    m_hideAnimation->setEndValue(QPoint(0, -m_container->height()));
    connect(m_hideTimer, &QTimer::timeout, m_hideAnimation, [this] { m_hideAnimation->start(); });
    // The qualified call is needed, as this class's own hide() would start the timer again.
    // Stopping the animation midway does not emit finished, so an interrupted slide leaves the bar
    // visible.
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, [this] { QWidget::hide(); });
}

QList<int> PeerFunctionView::buttonIds() const
{
    return m_order;
}

QWidget* PeerFunctionView::container() const
{
    return m_container;
}

// True from the start of the wait to the end of the slide out.
bool PeerFunctionView::isHidePending() const
{
    return m_hideTimer->isActive() || m_hideAnimation->state() == QAbstractAnimation::Running;
}

// Ignored when this identity has no such button, which also keeps specOf within its table. On a
// button that is not checkable the state does not change and the plain tip stays.
void PeerFunctionView::setChecked(int id, bool checked)
{
    QPushButton* b = m_buttons.value(id);
    if (!b)
        return;
    b->setChecked(checked);
    const ButtonSpec& s = specOf(id);
    for (const ButtonEntry& e : entriesFor(m_identity)) {
        if (e.id == id)
            b->setToolTip(checked && s.checkedTip ? e.checkedTip : e.tip);
    }
}

void PeerFunctionView::setStageChecked(bool checked)
{
    setChecked(StageButton, checked);
}

void PeerFunctionView::setMicrophoneChecked(bool checked)
{
    setChecked(MicrophoneButton, checked);
}

void PeerFunctionView::setAuthorizeAllChecked(bool checked)
{
    setChecked(AuthorizeAllButton, checked);
}

void PeerFunctionView::setAuthorizePenChecked(bool checked)
{
    setChecked(AuthorizePenButton, checked);
}

void PeerFunctionView::setButtonVisible(int id, bool visible)
{
    QPushButton* b = m_buttons.value(id);
    if (!b)
        return;
    b->setVisible(visible);
    // The layout must be recalculated before its size hint is read, or the bar would keep the
    // width it had with the old set of buttons.
    m_buttonLayout->activate();
    resize(m_buttonLayout->sizeHint());
    m_container->resize(size());
}

void PeerFunctionView::show()
{
    m_hideTimer->stop();
    m_hideAnimation->stop();
    if (!isVisible())
        QWidget::show();
    // Read after QWidget::show(), whose show event folds the container, so a fresh bar slides from
    // the top and an already visible one continues from where it is.
    m_showAnimation->setStartValue(m_container->pos());
    m_showAnimation->start();
}

void PeerFunctionView::hide()
{
    // A wait already running is not restarted, so repeated calls do not put off the hiding.
    if (!m_hideTimer->isActive())
        m_hideTimer->start();
}

void PeerFunctionView::close()
{
    m_hideTimer->stop();
    m_showAnimation->stop();
    m_hideAnimation->stop();
    QWidget::hide();
}

void PeerFunctionView::destroyLater()
{
    // Leaving the parent hides the bar at once, and the deletion waits for the event loop so that
    // a running handler can finish.
    setParent(nullptr);
    deleteLater();
}

void PeerFunctionView::enterEvent(QEvent* event)
{
    // Entering cancels the wait, but not a slide out that has already begun.
    m_hideTimer->stop();
    QWidget::enterEvent(event);
}

void PeerFunctionView::leaveEvent(QEvent* event)
{
    // Unlike hide(), this restarts a running wait, giving the full 100 ms from the moment the
    // pointer leaves.
    m_hideTimer->start();
    QWidget::leaveEvent(event);
}

void PeerFunctionView::foldContainer()
{
    // One full height above the bar's top edge, where the bar clips it completely.
    m_container->move(0, -m_container->height());
}

void PeerFunctionView::showEvent(QShowEvent* event)
{
    // Folding and placing happen before the bar is painted, so it does not flash open or at its
    // former position.
    foldContainer();
    place();
    QWidget::showEvent(event);
}

void PeerFunctionView::hideEvent(QHideEvent* event)
{
    foldContainer();
    QWidget::hideEvent(event);
}

// Centres the bar under the tile, 2 pixels below it. For a tile at (100, 50) of 160 by 90 and a
// bar of 176 by 36, x is 100 + 80 - 88 = 92 and y is 142. With m_alignRight and a bar wider than
// the tile, x is 100 + 160 - 176 = 84, so the right edges meet.
void PeerFunctionView::place()
{
    QWidget* window = parentWidget();
    if (!m_anchor || !window)
        return;
    const QPoint t = window->mapFromGlobal(m_anchor->mapToGlobal(QPoint(0, 0)));
    const int tw = m_anchor->width();
    const int th = m_anchor->height();
    const int bw = width();
    const int bh = height();
    const int x = m_alignRight && tw < bw ? t.x() + tw - bw : t.x() + tw / 2 - bw / 2;
    int y = t.y() + th + 2;
    // A bar that would stick out of the parent on any side moves up over the tile with the bottom
    // edges level, y = 50 + 90 - 36 = 104 in the example; x stays as computed.
    if (!window->rect().contains(QRect(x, y, bw, bh)))
        y = t.y() + th - bh;
    move(x, y);
}

PeerIconView::PeerIconView(const QSize& size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size);
    m_label = new QLabel(this);
    m_label->setFixedSize(size);
    m_label->move(0, 0);
}

// Sets the name without a repolish, so it suits a label not yet styled; use changeIconName() once
// the icon has been shown.
void PeerIconView::setIconName(const QString& name)
{
    m_label->setObjectName(name);
}

void PeerIconView::changeIconName(const QString& name)
{
    m_label->setObjectName(name);
    // The picture follows the object name through the style sheet, which must be applied anew for
    // the new name to show.
    m_label->style()->unpolish(m_label);
    m_label->style()->polish(m_label);
    m_label->update();
}

QString PeerIconView::iconName() const
{
    return m_label->objectName();
}

} // namespace VX
