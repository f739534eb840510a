/*
 * Keeps a scrollable list of raised hands, one row per uid, and lines up the rows' animations. A
 * new row's request to animate goes through the view to the sequence, which starts it when its
 * turn comes and moves on when the row reports the end. Resting the pointer on the list holds back
 * the hides; once it leaves, a timer clears the whole list. Rows are deleted later from the event
 * loop, and their destroyed signals update the map and close the view when no row is left.
 */
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"

#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace VX {

HandupItemAnimationsSequence::HandupItemAnimationsSequence(QObject* parent)
    : QObject(parent)
{
}

void HandupItemAnimationsSequence::applyAnimation(HandupItem* item)
{
    if (!item)
        return;
    bool startNow = false;
    // A playing row stays at the head of the queue until it finishes, so an empty queue means that
    // nothing is playing. While hides are held, a show may start at once if just hides are
    // waiting: with two held hides queued, a new show plays and a third hide waits.
    if (!m_holdHides) {
        startNow = m_queue.isEmpty();
    } else {
        bool allHides = true;
        for (HandupItem* queued : qAsConst(m_queue))
            allHides = allHides && queued->isHiding();
        startNow = allHides && !item->isHiding();
    }
    // A row that is already waiting isn't queued a second time.
    if (!m_tracked.contains(item)) {
        m_tracked.insert(item);
        m_queue.append(item);
        // The links outlive the row's first animation, as the same row comes back for its hide.
        // Connecting again would report one finish twice and take a second row off the queue.
        if (!m_connections.contains(item)) {
            QList<QMetaObject::Connection>& links = m_connections[item];
            links << connect(item, &QObject::destroyed, this, &HandupItemAnimationsSequence::forget);
            links << connect(item, &HandupItem::animationFinished, this, &HandupItemAnimationsSequence::onItemPlayFinished);
        }
    }
    if (startNow)
        playNext();
}

void HandupItemAnimationsSequence::playNext()
{
    if (!m_holdHides) {
        if (!m_queue.isEmpty())
            m_queue.first()->playAnimation();
        return;
    }
    // Held hides keep their places; the first show in the queue is played past them.
    for (HandupItem* item : qAsConst(m_queue)) {
        if (!item->isHiding()) {
            item->playAnimation();
            return;
        }
    }
}

void HandupItemAnimationsSequence::onItemPlayFinished(HandupItem* item)
{
    // While hides are held, the finished row needn't be the head, so it is removed by its address.
    // Otherwise the head is the one that played.
    if (m_holdHides) {
        m_tracked.remove(item);
        m_queue.removeAll(item);
    } else if (!m_queue.isEmpty()) {
        m_tracked.remove(m_queue.takeFirst());
    }
    playNext();
}

void HandupItemAnimationsSequence::forget(QObject* object)
{
    // The row is being destroyed and is no longer a row: found by its address, never cast back.
    const auto isGone = [object](const HandupItem* item) { return item == object; };
    // remove_if keeps the order of the remaining rows, on which their turns depend.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), isGone), m_queue.end());
    for (auto it = m_tracked.begin(); it != m_tracked.end();)
        it = isGone(*it) ? m_tracked.erase(it) : std::next(it);
    for (auto it = m_connections.begin(); it != m_connections.end();)
        it = isGone(it.key()) ? m_connections.erase(it) : std::next(it);
}

void HandupItemAnimationsSequence::clearAll()
{
    // Cleared rows live on until the event loop deletes them, and their animations may still
    // finish before that. Without the disconnect, such a finish would take the head off the newly
    // filled queue.
    for (const QList<QMetaObject::Connection>& links : qAsConst(m_connections)) {
        for (const QMetaObject::Connection& link : links)
            disconnect(link);
    }
    m_connections.clear();
    m_tracked.clear();
    m_queue.clear();
    m_holdHides = false;
}

HandupView::HandupView(QWidget* parent)
    : QFrame(parent)
    , m_scrollArea(new QScrollArea(this))
    , m_scrollUpButton(new QPushButton(this))
    , m_scrollDownButton(new QPushButton(this))
    , m_sequence(new HandupItemAnimationsSequence(this))
    , m_leaveTimer(new QTimer(this))
    , m_dropDownButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("HandupView"));
    auto* list = new QFrame;
    list->setObjectName(QStringLiteral("HandupItemList"));
    m_itemLayout = new QVBoxLayout(list);
    m_itemLayout->setContentsMargins(0, 0, 0, 0);
    m_itemLayout->setSpacing(6);
    // The stretch stays last and pushes the rows to the top.
    m_itemLayout->addStretch();
    m_scrollArea->setObjectName(QStringLiteral("HandupItemScrollArea"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setMinimumHeight(kCollapsedHeight);
    m_scrollArea->setWidget(list);

    for (QPushButton* button : {m_scrollUpButton, m_scrollDownButton}) {
        button->setFixedSize(16, 16);
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
    }
    m_scrollUpButton->setObjectName(QStringLiteral("HandupViewScrollUpBtn"));
    m_scrollDownButton->setObjectName(QStringLiteral("HandupViewScrollDownBtn"));
    m_leaveTimer->setSingleShot(true);
    m_dropDownButton->setObjectName(QStringLiteral("HandupViewDropDownBtn"));
    m_dropDownButton->setCheckable(true);
    m_dropDownButton->setFixedSize(50, 32);
    m_dropDownButton->hide();

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(0);
    column->addWidget(m_dropDownButton);
    column->addSpacing(5);
    column->addWidget(m_scrollUpButton, 0, Qt::AlignTop);
    column->addStretch();
    column->addWidget(m_scrollDownButton, 0, Qt::AlignLeft);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_scrollArea);
    layout->addLayout(column);
    resize(HandupItem::kRowWidth + 50 + 10, HandupItem::kRowHeight);

    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &HandupView::OnScrollBarValueChanged);
    connect(bar, &QScrollBar::rangeChanged, this, &HandupView::OnScrollBarRangeChanged);
    connect(m_scrollUpButton, &QPushButton::clicked, this, &HandupView::onScrollUpBtnClicked);
    connect(m_scrollDownButton, &QPushButton::clicked, this, &HandupView::onScrollDownBtnClicked);
    connect(m_dropDownButton, &QPushButton::clicked, this, &HandupView::resizeOnDropDownBtnClicked);
    connect(m_leaveTimer, &QTimer::timeout, this, &HandupView::clearAll);
}

// Without the disconnect, a mapped row's destroyed signal would run the lambda from addHandup() on
// a map that no longer exists.
HandupView::~HandupView()
{
    // The rows go with the widget tree, after this view's own members.
    for (HandupItem* row : qAsConst(m_itemMap))
        disconnect(row, nullptr, this, nullptr);
    m_itemMap.clear();
}

void HandupView::setDurations(int displayMs, int animationMs, int leaveMs)
{
    m_displayMs = displayMs;
    m_animationMs = animationMs;
    m_leaveMs = leaveMs;
}

QList<quint32> HandupView::uids() const
{
    // Sorted by uid, as QMap keeps its keys; rowsInOrder() gives the order of arrival.
    return m_itemMap.keys();
}

QList<HandupItem*> HandupView::rowsInOrder() const
{
    QList<HandupItem*> rows;
    for (int i = 0; i < m_itemLayout->count(); ++i) {
        // The closing stretch has no widget and drops out here. A cleared row is still listed
        // until its deferred deletion.
        if (auto* row = qobject_cast<HandupItem*>(m_itemLayout->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

void HandupView::addHandup(const OrvixSdk::UserInfo& member)
{
    // The pointer has left and the list is about to be cleared. Clearing now and stopping the
    // timer keeps the new row from being wiped along with the old ones.
    if (m_leaveTimer->isActive()) {
        clearAll();
        m_leaveTimer->stop();
    }
    if (m_itemMap.contains(member.uid))
        return;
    auto* row = new HandupItem(member);
    row->setDurations(m_displayMs, m_animationMs);
    // Inserts before the stretch: with two rows the count is 3 and the new row gets index 2. The
    // layout shows the row later from the event loop, so the connections below are in place before
    // it asks for its fade-in.
    m_itemLayout->insertWidget(m_itemLayout->count() - 1, row);
    m_itemMap.insert(member.uid, row);
    connect(row, &HandupItem::applyStartShow, this, &HandupView::onItemApplyAnimation);
    connect(row, &HandupItem::applyStartHide, this, &HandupView::onItemApplyAnimation);
    const quint32 uid = member.uid;
    // The row's address is only compared: a row of a cleared list may go after a new row
    // of the same member came.
    connect(row, &QObject::destroyed, this, [this, uid, row] {
        // The second condition lets a row of a cleared list through, so that the last deletion
        // still reaches the closing of an empty view.
        if (m_itemMap.value(uid) == row || !m_itemMap.contains(uid))
            removeUid(uid);
    });

    // Each row takes 38 pixels, less the 6 of spacing that the last one doesn't need: one row
    // gives 32, three give 108 and six give 222, which is kCollapsedHeight. From the seventh on,
    // the height stays there and the list scrolls, unless it is expanded.
    const int n = m_itemMap.size();
    int height = kCollapsedHeight;
    if (m_dropDownButton->isChecked())
        height = kExpandedHeight;
    else if (n <= 6)
        height = n * kStep - 6;
    resize(width(), height);
    m_dropDownButton->setText(QString::number(n));
    m_dropDownButton->setVisible(n >= 16);
}

void HandupView::removeUid(quint32 uid)
{
    m_itemMap.remove(uid);
    // The last row to go also resets the sequence and closes the view.
    if (m_itemMap.isEmpty()) {
        clearAll();
        close();
    }
}

void HandupView::OnUserMicStateChange(uint32_t uid, bool set)
{
    if (HandupItem* row = m_itemMap.value(uid))
        row->OnUserMicStateChange(set);
}

void HandupView::OnUserStageStateChange(uint32_t uid, bool set)
{
    if (HandupItem* row = m_itemMap.value(uid))
        row->OnUserStageStateChange(set);
}

void HandupView::onItemApplyAnimation(HandupItem* item)
{
    m_sequence->applyAnimation(item);
}

void HandupView::clearAll()
{
    const QList<HandupItem*> rows = m_itemMap.values();
    // The map is emptied at once, while the rows go later. Their destroyed signals then find it
    // empty and close the view, unless a new hand has come in between.
    m_itemMap.clear();
    for (HandupItem* row : rows)
        row->deleteLater();
    m_sequence->clearAll();
}

void HandupView::OnScrollBarValueChanged(int)
{
    updateScrollButtons();
}

void HandupView::OnScrollBarRangeChanged(int, int)
{
    updateScrollButtons();
}

void HandupView::updateScrollButtons()
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // Must be tested first: with nothing to scroll, the value is at both ends, and the next branch
    // would show the up button.
    if (bar->minimum() == bar->maximum()) {
        m_scrollUpButton->hide();
        m_scrollDownButton->hide();
    } else if (bar->value() >= bar->maximum()) {
        m_scrollUpButton->show();
        m_scrollDownButton->hide();
    } else if (bar->value() <= bar->minimum()) {
        m_scrollUpButton->hide();
        m_scrollDownButton->show();
    } else {
        m_scrollUpButton->show();
        m_scrollDownButton->show();
    }
}

void HandupView::onScrollUpBtnClicked()
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // Moves by one row and stops at the end: from 20, a step of 38 would give -18, so the bar goes
    // to 0.
    bar->setValue(qMax(bar->minimum(), bar->value() - kStep));
}

void HandupView::onScrollDownBtnClicked()
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    bar->setValue(qMin(bar->maximum(), bar->value() + kStep));
}

void HandupView::resizeOnDropDownBtnClicked()
{
    resize(width(), m_dropDownButton->isChecked() ? kExpandedHeight : kCollapsedHeight);
}

void HandupView::enterEvent(QEvent* event)
{
    if (m_leaveTimer->isActive())
        m_leaveTimer->stop();
    // The hold lasts beyond the pointer's leaving, until the sequence is cleared.
    m_sequence->holdHideAnimations();
    QFrame::enterEvent(event);
}

void HandupView::leaveEvent(QEvent* event)
{
    // On timeout the whole list is cleared, including rows whose display time isn't over.
    m_leaveTimer->start(m_leaveMs);
    QFrame::leaveEvent(event);
}

void HandupView::closeEvent(QCloseEvent* event)
{
    // click() rather than setChecked(), because the resize to the collapsed height hangs on the
    // clicked signal.
    if (m_dropDownButton->isChecked())
        m_dropDownButton->click();
    QFrame::closeEvent(event);
}

} // namespace VX
