/*
 * Shows the found pens as a column of rows in a frameless pop-up, above a footer with the search
 * button and its busy mark. A click on a row is turned into that row's present position and
 * emitted as an index; the view itself starts no connection and no search. The rows layout and
 * m_items hold the same widgets in the same order, so code that adds or removes a row must change
 * both.
 */
#include "kevrin/classroomwindow/board/ble/blepenview.h"

#include "base/locale.h"
#include "base/widgets/movielabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kBottomHeight = 30;
constexpr int kRowsMargin = 7;

} // namespace

BlePenView::BlePenView(QWidget* parent) : QFrame(parent)
{
    // A popup window closes on a press outside it. The translucent background leaves visible only
    // what the inner frame and its children paint.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("BlePenViewFrame"));
    auto* rows = new QFrame(frame);
    rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, kRowsMargin, 0, kRowsMargin);
    m_rowsLayout->setSpacing(0);

    auto* bottom = new QFrame(frame);
    bottom->setObjectName(QStringLiteral("BlePenViewBottomFrame"));
    bottom->setFixedHeight(kBottomHeight);
    m_busy = makeBlePenBusyIndicator(bottom);
    m_searchButton = new QPushButton(bottom);
    m_searchButton->setObjectName(QStringLiteral("BlePenViewSearchBtn"));
    m_searchButton->setFixedSize(70, 30);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    // Makes the layout use the button's full 70 by 30 rectangle, where some styles would report a
    // smaller one and shift it in the 30 high footer.
    m_searchButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    bottomLayout->addSpacing(5);
    bottomLayout->addWidget(m_searchButton, 0, Qt::AlignCenter);
    bottomLayout->addStretch();

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(rows);
    frameLayout->addStretch();
    frameLayout->addWidget(bottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame);

    connect(m_searchButton, &QPushButton::clicked, this, &BlePenView::signal_searchClick);
    // Also gives the button its first text, as none is set above.
    setSearching(false);
    adjustHeight();
}

void BlePenView::addItem(const BlePenInfo& info)
{
    auto* item = new BlePenItem(info, this);
    m_rowsLayout->addWidget(item);
    m_items.append(item);
    // The row is captured, not its index, because indexes shift. After the first of three rows is
    // removed, a click on the last must report 1 and no longer 2.
    connect(item, &BlePenItem::signal_itemClick, this, [this, item] { OnItemClicked(item); });
    adjustHeight();
}

void BlePenView::removeItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    BlePenItem* item = m_items.takeAt(index);
    m_rowsLayout->removeWidget(item);
    delete item;
    adjustHeight();
}

void BlePenView::clearItems()
{
    // takeAt hands over the layout entry, which is separate from the widget it wraps, so both are
    // deleted.
    while (QLayoutItem* entry = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            widget->setParent(nullptr);
            delete widget;
        }
        delete entry;
    }
    m_items.clear();
}

void BlePenView::setItems(const QVector<BlePenInfo>& items)
{
    clearItems();
    for (const BlePenInfo& info : items)
        addItem(info);
}

void BlePenView::updateItem(int index, const BlePenInfo& info)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.at(index)->setName(info.name);
    m_items.at(index)->setState(info.state);
}

void BlePenView::setSearching(bool searching)
{
    setBlePenBusy(m_busy, searching);
    m_searchButton->setText(Locale::GetInstance()->GetStringFromID(
        searching ? QStringLiteral("IDS_BLE_PEN_SEARCHING") : QStringLiteral("IDS_BLE_PEN_RE_SEARCH")));
    m_searchButton->setEnabled(!searching);
}

void BlePenView::OnItemClicked(BlePenItem* item)
{
    const int index = m_items.indexOf(item);
    if (index >= 0)
        emit signal_itemClick(index);
}

void BlePenView::adjustHeight()
{
    int height = MinimumHeight;
    // Rows are 26 high, so one row needs 26 + 30 + 14 = 70 and the minimum of 91 holds; two rows
    // need 96 and the view starts to grow.
    if (!m_items.isEmpty())
        height = qMax(MinimumHeight, m_items.size() * m_items.first()->height() + kBottomHeight + 2 * kRowsMargin);
    resize(Width, height);
}

} // namespace VX
