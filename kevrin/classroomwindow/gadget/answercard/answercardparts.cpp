/*
 * Builds the widgets that answer card windows are made of: a dialog base, a sliding page stack, a
 * topic strip and rows of option buttons. The strip and the rows know nothing of pages; they
 * report through signals and the owning window reacts. A topic button's group id, its place in the
 * list and the key of its mark are one number, which holds as long as buttons are added in order
 * and removed from the end. Option buttons follow a like rule: position i has type i + 1. Delete
 * buttons and marks lie outside the layouts and are placed by hand.
 */
#include "kevrin/classroomwindow/gadget/answercard/answercardparts.h"

#include "base/uitext.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/roundcornermark.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace VX {

namespace {

constexpr int kSlideMs = 250;
// Must not exceed the length of kLetters, which letterOf() indexes with type - 1.
constexpr int kMaxOptions = 6;
const QString kLetters = QStringLiteral("ABCDEF");

} // namespace

// ---------------------------------------------------------------------------

AnswerCardBaseWidget::AnswerCardBaseWidget(QWidget* parent) : ShadowDlg(parent)
{
    // Back on top whenever the class window enters or leaves full screen.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (ShadowDlg::isClassroomWindow(top)) {
            // Signals are named as strings because top is only a plain QWidget here, so a wrong
            // name fails at run time and not when compiling. If no class window is open at this
            // moment, no connection is made.
            connect(top, SIGNAL(signal_enterFullScreen()), this, SLOT(show()));
            connect(top, SIGNAL(signal_leaveFullScreen()), this, SLOT(show()));
            break;
        }
    }
}

void AnswerCardBaseWidget::mousePressEvent(QMouseEvent* event)
{
    ShadowDlg::mousePressEvent(event);
}

void AnswerCardBaseWidget::mouseMoveEvent(QMouseEvent* event)
{
    ShadowDlg::mouseMoveEvent(event);
}

// ---------------------------------------------------------------------------

AnswerAnimationStacked::AnswerAnimationStacked(QWidget* parent)
    : QStackedWidget(parent),
      m_group(new QParallelAnimationGroup(this)),
      m_incoming(new QPropertyAnimation(this)),
      m_outgoing(new QPropertyAnimation(this))
{
    for (QPropertyAnimation* animation : {m_incoming, m_outgoing}) {
        animation->setPropertyName("pos");
        animation->setDuration(kSlideMs);
        m_group->addAnimation(animation);
    }
    // setCurrentIndex() hides the old page and slideTo() shows one again for the ride out, so it
    // has to be hidden here at the end. A page that has become current meanwhile is spared.
    connect(m_outgoing, &QPropertyAnimation::finished, this, [this] {
        auto* page = qobject_cast<QWidget*>(m_outgoing->targetObject());
        if (page && page != currentWidget())
            page->hide();
    });
    // finished comes only when the slide runs to its end, not on stop(), so code that stops the
    // group resets the state itself.
    connect(m_group, &QParallelAnimationGroup::finished, this, [this] { m_slideState = Idle; });
}

QWidget* AnswerAnimationStacked::incomingPage() const
{
    return qobject_cast<QWidget*>(m_incoming->targetObject());
}

QWidget* AnswerAnimationStacked::outgoingPage() const
{
    return qobject_cast<QWidget*>(m_outgoing->targetObject());
}

// The stack switches at once and the slide only follows, so currentIndex() already gives the new
// page while pages move. An index out of range leaves the current page as it was and starts no
// slide.
void AnswerAnimationStacked::slideTo(int index)
{
    if (index == currentIndex())
        return;
    const int old = currentIndex();
    setCurrentIndex(index);
    if (m_group->state() == QAbstractAnimation::Running) {
        QWidget* previous = outgoingPage();
        m_group->stop();
        // The page on its way out may be the one now asked for; then it must stay visible.
        if (previous && previous != currentWidget())
            previous->hide();
        // Pages left half-way go back into place.
        for (QWidget* page : {incomingPage(), previous}) {
            if (page)
                page->move(0, 0);
        }
        m_slideState = Idle;
    }
    const bool forward = index > old;
    QWidget* incoming = widget(index);
    // The page sliding out is the target's neighbour, not the page left: going from 0 to 3 moves
    // page 2 out to the left, going from 3 to 1 moves page 2 out to the right.
    QWidget* outgoing = widget(forward ? index - 1 : index + 1);
    if (!incoming || !outgoing || currentIndex() != index)
        return;
    m_slideState = forward ? SlidingForward : SlidingBack;
    const int w = incoming->width();
    outgoing->show();
    m_incoming->setTargetObject(incoming);
    m_outgoing->setTargetObject(outgoing);
    m_incoming->setStartValue(QPoint(forward ? w : -w, 0));
    m_incoming->setEndValue(QPoint(0, 0));
    m_outgoing->setStartValue(QPoint(0, 0));
    m_outgoing->setEndValue(QPoint(forward ? -outgoing->width() : outgoing->width(), 0));
    m_group->start();
}

void AnswerAnimationStacked::slideToWidget(QWidget* page)
{
    const int index = indexOf(page);
    if (index >= 0)
        slideTo(index);
}

void AnswerAnimationStacked::removePage(QWidget* page)
{
    // The slide has to end before the page goes, since the caller may delete it right after.
    // removeWidget() only takes it off the stack; deleting stays with the caller.
    if (page && (incomingPage() == page || outgoingPage() == page)) {
        m_group->stop();
        m_slideState = Idle;
    }
    removeWidget(page);
}

// ---------------------------------------------------------------------------

AnswerNavWidget::AnswerNavWidget(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(62);
    // Without tracking, move events come only while a mouse button is held, and mouseMoveEvent()
    // could not follow a hovering pointer.
    setMouseTracking(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(20, 0, 0, 0);
    m_layout->setSpacing(14);
    m_titleLabel = new QLabel(uiText("IDS_CHOICE_ANSWER"), this);
    m_titleLabel->setObjectName(QStringLiteral("AnswerNavWidget_Label"));
    m_deleteBtn = new QPushButton(this);
    m_deleteBtn->setObjectName(QStringLiteral("AnswerOptionWidget_btn"));
    m_deleteBtn->setFixedSize(18, 18);
    m_deleteBtn->setCursor(Qt::PointingHandCursor);
    m_deleteBtn->hide();
    connect(m_deleteBtn, &QPushButton::clicked, this, &AnswerNavWidget::removeOneNavBtn);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_layout->addStretch();
    m_layout->addWidget(m_titleLabel);
    m_layout->addStretch();
}

// Empties the layout, so the caller has to fill it again, as addNavBtn() and setChoiceTitle() do.
// takeAt() hands over the item but not its widget, hence the two deletes. The title label is used
// again later and survives.
void AnswerNavWidget::setEditable(bool editable)
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        QWidget* w = item->widget();
        if (w && w != m_titleLabel)
            delete w;
        delete item;
    }
    m_buttons.clear();
    m_titleLabel->setVisible(!editable);
    if (!editable)
        m_deleteBtn->hide();
    m_editable = editable;
}

void AnswerNavWidget::addNavBtn(int index)
{
    // A lone topic has just the title line, so the first call may come with index 1. Button 0 is
    // then made first, which keeps list positions and indexes equal.
    if (m_buttons.isEmpty() && index > 0)
        addNavBtn(0);
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("AnswerNavWidget_Btn"));
    button->setFixedSize(60, 24);
    button->setCheckable(true);
    button->setText(uiText("IDS_TOPIC_NUMBER").arg(index + 1));
    button->setCursor(Qt::PointingHandCursor);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, &AnswerNavWidget::onNavBtnClicked);
    m_group->addButton(button, index);
    button->setChecked(true);
    if (m_editable) {
        // The last item is the stretch added with the first button; going in before it keeps the
        // buttons packed at the left.
        m_layout->insertWidget(m_layout->count() - 1, button);
    } else {
        setEditable(true);
        m_layout->addWidget(button);
        m_layout->addStretch();
    }
    m_buttons.append(button);
}

void AnswerNavWidget::setChoiceTitle(bool multiple, int number, int count)
{
    setEditable(false);
    static const char* const kNames[] = {"IDS_ONE", "IDS_TWO", "IDS_THREE", "IDS_FOUR", "IDS_FIVE"};
    // Numbers outside 1 to 5 give an empty name and never reach kNames: 2 reads kNames[1], 6 reads
    // nothing.
    const auto name = [](int n) { return n >= 1 && n <= 5 ? uiText(kNames[n - 1]) : QString(); };
    QString text = QStringLiteral("<font color=\"#4BB8FF\">");
    if (number > 0)
        text += uiText("IDS_TOPIC_NUMBER").arg(name(number));
    text += QLatin1Char('(') + uiText(multiple ? "IDS_MULTI_CHOICE" : "IDS_SINGLE_CHOICE") + QLatin1Char(')');
    text += QStringLiteral("</font>") + uiText("IDS_CHOICE_ANSWER") + QStringLiteral("     ")
            + uiText("IDS_TOPIC_COUNT").arg(name(count));
    m_titleLabel->setTextFormat(Qt::RichText);
    m_titleLabel->setText(text);
    m_layout->addStretch();
    m_layout->addWidget(m_titleLabel);
    m_layout->addStretch();
}

void AnswerNavWidget::setCheckedNavBtn(int index)
{
    if (index >= 0 && index < m_buttons.size())
        m_buttons[index]->setChecked(true);
}

int AnswerNavWidget::checkedIndex() const
{
    return m_group->checkedId();
}

// take() gives null for an index without a mark, and deleting null does nothing. A new mark needs
// an existing button and stays hidden until placeMarks() runs in a paint.
void AnswerNavWidget::setCornerMark(int index, bool hasAnswer)
{
    if (hasAnswer) {
        delete m_marks.take(index);
        return;
    }
    if (index < m_buttons.size() && !m_marks.contains(index)) {
        auto* mark = new RoundCornerMark(-1, -1, this);
        mark->setFixedSize(8, 8);
        mark->hide();
        m_marks.insert(index, mark);
    }
}

void AnswerNavWidget::setDeletable(bool deletable)
{
    m_deletable = deletable;
    if (!deletable)
        m_deleteBtn->hide();
}

// Asking for more than one button leaves a topic after each removal. Callers also rely on it
// before they read m_buttons.last().
bool AnswerNavWidget::offersDelete() const
{
    return m_editable && m_buttons.size() > 1;
}

void AnswerNavWidget::showDeleteBtn()
{
    if (!m_deletable || m_buttons.isEmpty())
        return;
    // For a button at x 94, y 19 and 60 wide, topRight() is (153, 19), so the delete button goes
    // to (155, 1).
    m_deleteBtn->move(m_buttons.last()->geometry().topRight() + QPoint(2, -18));
    m_deleteBtn->show();
    m_deleteBtn->raise();
}

void AnswerNavWidget::removeOneNavBtn()
{
    if (m_buttons.isEmpty())
        return;
    QPushButton* last = m_buttons.takeLast();
    // takeLast() has already shortened the list, so its size is now the removed button's index: 2
    // when there were three.
    delete m_marks.take(m_buttons.size());
    m_group->removeButton(last);
    m_layout->removeWidget(last);
    delete last;
    m_deleteBtn->hide();
    // If the checked button was the one removed, the new last one takes over. setChecked() does
    // not emit clicked, so no navTo follows.
    if (!m_group->checkedButton() && !m_buttons.isEmpty())
        m_buttons.last()->setChecked(true);
    emit oneBtnRemoved();
}

void AnswerNavWidget::onNavBtnClicked()
{
    auto* button = qobject_cast<QAbstractButton*>(sender());
    if (button)
        emit navTo(m_group->id(button));
}

bool AnswerNavWidget::eventFilter(QObject* watched, QEvent* event)
{
    // offersDelete() has to come before last(), which needs a filled list. An Enter that passes
    // this test is consumed and does not reach the button.
    if (event->type() == QEvent::Enter && offersDelete() && watched == m_buttons.last() && m_deleteBtn->isHidden()) {
        showDeleteBtn();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void AnswerNavWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (offersDelete()) {
        const QRect last = m_buttons.last()->geometry();
        // The two areas overlap, so the pointer can pass from the button to the delete button
        // without hiding it. For a button at x 94, y 19, widened covers x 94 to 157, y 16 to 42,
        // and corner covers x 153 to 170, y 1 to 18.
        const QRect widened(last.left(), last.top() - 3, 64, last.height() + 3);
        const QRect corner(last.right(), last.top() - 18, 18, 18);
        if (!widened.contains(event->pos()) && !corner.contains(event->pos()))
            m_deleteBtn->hide();
        else
            showDeleteBtn();
    }
    QFrame::mouseMoveEvent(event);
}

// A mark shows only on a topic that is not checked. On the last button it also gives way to the
// delete button, which sits at the same corner.
void AnswerNavWidget::placeMarks()
{
    for (auto it = m_marks.constBegin(); it != m_marks.constEnd(); ++it) {
        if (it.key() >= m_buttons.size())
            continue;
        QPushButton* button = m_buttons[it.key()];
        RoundCornerMark* mark = it.value();
        if (button->isChecked()) {
            mark->hide();
        } else if (it.key() != m_buttons.size() - 1 || m_deleteBtn->isHidden()) {
            mark->move(button->geometry().topRight() - QPoint(5, 5));
            mark->show();
            mark->raise();
        } else {
            mark->hide();
        }
    }
}

void AnswerNavWidget::paintEvent(QPaintEvent* event)
{
    placeMarks();
    QFrame::paintEvent(event);
}

// ---------------------------------------------------------------------------

AnswerOptionBtn::AnswerOptionBtn(int type, QWidget* parent) : QPushButton(parent), m_type(type)
{
    setFixedSize(46, 46);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    setCursor(Qt::PointingHandCursor);
    QString suffix;
    if (type == 0)
        suffix = QStringLiteral("AddOne");
    else
        suffix = letterOf(type);
    setObjectName(QStringLiteral("AnswerOptionBtn_") + suffix);
    setCheckable(type >= 1 && type <= kMaxOptions);
    setText(type == 0 ? QStringLiteral("+") : letterOf(type));
}

// Type 1 gives A and type 6 gives F; 0 and other values give an empty string.
QString AnswerOptionBtn::letterOf(int type)
{
    return type >= 1 && type <= kMaxOptions ? QString(kLetters[type - 1]) : QString();
}

QString AnswerOptionBtn::letter() const
{
    return letterOf(m_type);
}

// ---------------------------------------------------------------------------

AnswerOptionWidget::AnswerOptionWidget(QWidget* parent)
    : QFrame(parent), m_layout(new FlowLayout(this, 0, 40, 20)), m_group(new QButtonGroup(this))
{
    m_layout->setContentsMargins(46, 0, 46, 0);
    m_group->setExclusive(false);
    connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &AnswerOptionWidget::onOptionClicked);
}

void AnswerOptionWidget::addOption()
{
    if (m_buttons.size() >= kMaxOptions)
        return;
    addOptionOfType(m_buttons.size() + 1);
}

void AnswerOptionWidget::addOptionOfType(int type)
{
    auto* button = new AnswerOptionBtn(type, this);
    button->installEventFilter(this);
    m_layout->addWidget(button);
    m_buttons.append(button);
    m_group->addButton(button);
}

void AnswerOptionWidget::addDefaultOptions()
{
    // addOption() is virtual, so in a setting row the add button moves along behind each new
    // letter.
    for (int i = 0; i < 4; ++i)
        addOption();
}

bool AnswerOptionWidget::hasChecked() const
{
    for (AnswerOptionBtn* button : m_buttons) {
        if (button->isChecked())
            return true;
    }
    return false;
}

QString AnswerOptionWidget::allLetters() const
{
    QString out;
    for (AnswerOptionBtn* button : m_buttons)
        out += button->letter();
    return out;
}

// Letters come in button order, not click order: checking D and then B gives BD. The result window
// compares whole strings and depends on this.
QString AnswerOptionWidget::checkedLetters() const
{
    QString out;
    for (AnswerOptionBtn* button : m_buttons) {
        if (button->isChecked())
            out += button->letter();
    }
    return out;
}

void AnswerOptionWidget::onOptionClicked(QAbstractButton* button)
{
    emit commitableChanged(button->isChecked());
}

// ---------------------------------------------------------------------------

AnswerOptionChoiceWidget::AnswerOptionChoiceWidget(const QString& options, bool multiple, QWidget* parent)
    : AnswerOptionWidget(parent), m_multiple(multiple)
{
    m_group->setExclusive(!multiple);
    // Only the last letter counts: D is at position 3, so types 1 to 4 are made. Empty options or
    // an unknown last letter give -1 and an empty row.
    const int last = options.isEmpty() ? -1 : kLetters.indexOf(options.back());
    for (int type = 1; type <= last + 1; ++type)
        addOptionOfType(type);
}

// Letters without a button are skipped, and the topic counts as committed even if the answer is
// empty.
void AnswerOptionChoiceWidget::restoreAnswer(const QString& answer)
{
    for (const QChar c : answer) {
        for (AnswerOptionBtn* button : m_buttons) {
            if (button->letter() == c) {
                button->setChecked(true);
                break;
            }
        }
    }
    m_committed = true;
}

// ---------------------------------------------------------------------------

AnswerOptionSettingWidget::AnswerOptionSettingWidget(QWidget* parent) : AnswerOptionWidget(parent)
{
    setMouseTracking(true);
    // Kept out of m_buttons and m_group, so it is not counted as an option and its click sends no
    // commitableChanged.
    m_addBtn = new AnswerOptionBtn(0, this);
    m_addBtn->hide();
    m_removeBtn = new QPushButton(this);
    m_removeBtn->setObjectName(QStringLiteral("AnswerOptionWidget_btn"));
    m_removeBtn->setFixedSize(18, 18);
    m_removeBtn->setCursor(Qt::PointingHandCursor);
    m_removeBtn->hide();
    connect(m_removeBtn, &QPushButton::clicked, this, &AnswerOptionSettingWidget::onCloseBtnClicked);
    connect(m_addBtn, &QPushButton::clicked, this, &AnswerOptionSettingWidget::onAddOneClicked);
}

void AnswerOptionSettingWidget::addOption()
{
    const int next = m_buttons.size() + 1;
    if (next > kMaxOptions)
        return;
    // Taken out and added back so that it stays behind the newest letter. After the sixth it stays
    // hidden, and that state tells onCloseBtnClicked() to put it back.
    m_layout->removeWidget(m_addBtn);
    AnswerOptionWidget::addOption();
    if (next == kMaxOptions) {
        m_addBtn->hide();
    } else {
        m_layout->addWidget(m_addBtn);
        m_addBtn->show();
    }
}

void AnswerOptionSettingWidget::onAddOneClicked()
{
    addOption();
}

void AnswerOptionSettingWidget::onCloseBtnClicked()
{
    if (m_buttons.isEmpty())
        return;
    AnswerOptionBtn* last = m_buttons.takeLast();
    m_group->removeButton(last);
    m_layout->removeWidget(last);
    if (m_addBtn->isHidden()) {
        m_layout->addWidget(m_addBtn);
        m_addBtn->show();
    }
    m_removeBtn->hide();
    delete last;
    // The removed letter may have been the only checked one, so listeners have to look at the row
    // again.
    emit commitableChanged(false);
}

void AnswerOptionSettingWidget::showRemoveBtn()
{
    if (m_buttons.size() < 3)
        return;
    m_removeBtn->move(m_buttons.last()->geometry().topRight() - QPoint(m_removeBtn->width() / 2, 0));
    m_removeBtn->show();
    m_removeBtn->raise();
}

bool AnswerOptionSettingWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && m_buttons.size() >= 3) {
        auto* button = qobject_cast<AnswerOptionBtn*>(watched);
        // The last letter's type equals the count; the add button has type 0 and cannot match.
        if (button && button->type() == m_buttons.size()) {
            showRemoveBtn();
            return true;
        }
    }
    return AnswerOptionWidget::eventFilter(watched, event);
}

void AnswerOptionSettingWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_buttons.size() >= 3) {
        const QRect last = m_buttons.last()->geometry().adjusted(-2, -2, 2, 2);
        // The remove button hangs half its width over the letter's edge, so its own area counts
        // too; otherwise it would vanish under the pointer.
        if (last.contains(event->pos()) || (m_removeBtn->isVisible() && m_removeBtn->geometry().contains(event->pos())))
            showRemoveBtn();
        else
            m_removeBtn->hide();
    } else {
        m_removeBtn->hide();
    }
    AnswerOptionWidget::mouseMoveEvent(event);
}

void AnswerOptionSettingWidget::leaveEvent(QEvent* event)
{
    // Once the pointer is outside, no hover moves arrive to hide the button.
    m_removeBtn->hide();
    AnswerOptionWidget::leaveEvent(event);
}

} // namespace VX
