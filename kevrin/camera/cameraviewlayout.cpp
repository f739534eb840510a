/*
 * Arranges the strip's member tiles in two nested box layouts and puts a placeholder frame in the
 * gap when a tile leaves. Insertion compares order indexes, so a placeholder lands where its tile
 * stood. The set of held widgets stops a widget being added twice, and the map from uid to
 * placeholder finds the gap again when the tile comes back. A tile goes out through
 * swapPeerViewForPlaceholder and returns through addPeerViewToPlaceholder, which falls back to an
 * ordered insert when no placeholder is waiting.
 */
#include "kevrin/camera/cameraviewlayout.h"

#include "base/logfront.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QStyle>

namespace VX {

namespace {

// With no current course this answers false, so the white names are used.
bool blackBoard()
{
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    return course && course->getInfo().board != 0;
}

QString placeholderName(bool black, bool border)
{
    if (black)
        return border ? QStringLiteral("PeerViewPlaceHolderWithBorderBlack") : QStringLiteral("PeerViewPlaceHolderBlack");
    return border ? QStringLiteral("PeerViewPlaceHolderWithBorderWhite") : QStringLiteral("PeerViewPlaceHolderWhite");
}

} // namespace

CameraViewLayout::PeerViewPlaceholder::PeerViewPlaceholder(int orderIndex, uint32_t uid)
    : m_orderIndex(orderIndex)
    , m_uid(uid)
{
    // A name set before the first polish is picked up by the style sheet without the repolish that
    // setBorderEnabled needs.
    setObjectName(placeholderName(blackBoard(), false));
}

void CameraViewLayout::PeerViewPlaceholder::setBorderEnabled(bool enabled)
{
    // The board is read again on each call, so a placeholder made under another board setting
    // takes the present colour here.
    const bool board = blackBoard();
    m_border = enabled;
    setObjectName(placeholderName(board, enabled));
    // Style rules that match an object name are not re-evaluated when the name changes; without
    // the unpolish and polish the old border would stay on screen.
    style()->unpolish(this);
    style()->polish(this);
    update();
    VXLOG_INFO("", board, enabled, m_uid);
}

void CameraViewLayout::PeerViewPlaceholder::hideEvent(QHideEvent* event)
{
    // Hiding drops the border, so a placeholder shown again starts plain.
    setBorderEnabled(false);
    QFrame::hideEvent(event);
}

CameraViewLayout::CameraViewLayout(QWidget* tileFrame)
    : QObject(tileFrame)
{
    m_outerLayout = new QBoxLayout(QBoxLayout::LeftToRight, tileFrame);
    m_outerLayout->setContentsMargins(5, 5, 5, 5);
    m_tileLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_tileLayout->setSpacing(5);
    m_tileLayout->setAlignment(Qt::AlignCenter);
    // The stretches on both sides centre the tiles; setDirection expects the leading one to be
    // item 0.
    m_outerLayout->addStretch(1);
    m_outerLayout->addLayout(m_tileLayout);
    m_outerLayout->addStretch(1);
}

void CameraViewLayout::addPeerViewWidget(QWidget* widget)
{
    if (!widget || m_widgets.contains(widget))
        return;
    m_tileLayout->addWidget(widget);
    m_widgets.insert(widget);
    VXLOG_DEBUG(QStringLiteral("addPeerViewWidget %1 %2").arg(m_tileLayout->count()).arg(m_widgets.size()));
}

// A widget already held is left where it is, so this cannot be used to move one.
void CameraViewLayout::insertPeerViewWidget(int index, QWidget* widget)
{
    if (!widget || m_widgets.contains(widget))
        return;
    m_tileLayout->insertWidget(index, widget);
    m_widgets.insert(widget);
}

// Inserts before the first item with a greater order index, so equal indexes keep arrival order.
// With 0, 1, 3 in the strip, a widget of index 2 stops at the 3 and goes in at position 2; one of
// index 5 finds nothing greater and is appended.
void CameraViewLayout::insertPeerViewWidgetForPosition(int orderIndex, QWidget* widget)
{
    if (!widget)
        return;
    for (int i = 0; i < m_tileLayout->count(); ++i) {
        QWidget* item = m_tileLayout->itemAt(i)->widget();
        if (!item)
            continue;
        // The placeholder class has no Q_OBJECT macro, so qobject_cast serves for tiles and the
        // other branch needs dynamic_cast.
        if (auto* tile = qobject_cast<PeerView*>(item)) {
            if (tile == widget)
                return;
            if (orderIndex < tile->orderIndex()) {
                insertPeerViewWidget(i, widget);
                return;
            }
        } else if (auto* holder = dynamic_cast<PeerViewPlaceholder*>(item)) {
            if (holder == widget)
                return;
            if (orderIndex < holder->orderIndex()) {
                insertPeerViewWidget(i, widget);
                return;
            }
        }
    }
    addPeerViewWidget(widget);
}

bool CameraViewLayout::removePeerViewWidget(QWidget* widget)
{
    if (!m_widgets.contains(widget))
        return false;
    VXLOG_DEBUG("removePeerViewWidget");
    // Taking a widget out of the layout neither hides nor deletes it; that is left to the caller.
    m_tileLayout->removeWidget(widget);
    m_widgets.remove(widget);
    return true;
}

void CameraViewLayout::addPlaceholder(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    const uint32_t uid = peerView->frameUid();
    if (m_placeholders.count(uid))
        return;
    // The size is that of a strip tile in this window, not the tile's current size, so the gap
    // matches its neighbours.
    PeerViewPlaceholder* holder = createNewPlaceholder(PeerView::stripTileSize(peerView->window()), peerView);
    if (!holder)
        return;
    m_placeholders[uid] = holder;
    VXLOG_DEBUG(QStringLiteral("insertPeerViewWidgetForPosition : %1").arg(peerView->orderIndex()));
    insertPeerViewWidgetForPosition(peerView->orderIndex(), holder);
    // The insertion has made the frame a child of the strip; shown before that, it would open as a
    // window of its own.
    holder->show();
}

CameraViewLayout::PeerViewPlaceholder* CameraViewLayout::createNewPlaceholder(const QSize& size,
                                                                              QPointer<PeerView> peerView)
{
    if (!peerView)
        return nullptr;
    const bool board = blackBoard();
    const uint32_t uid = peerView->frameUid();
    VXLOG_INFO(QStringLiteral("board=%1,peerView->GetUserState().uid=%2").arg(board).arg(uid));
    auto* holder = new PeerViewPlaceholder(peerView->orderIndex(), uid);
    holder->setFixedSize(size);
    return holder;
}

void CameraViewLayout::swapPeerViewForPlaceholder(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    // If a placeholder for this uid already exists, the tile is still taken out and the existing
    // placeholder is kept.
    removePeerViewWidget(peerView);
    addPlaceholder(peerView);
}

// Puts the tile exactly where its placeholder stands, by position and not by order index. Without
// a placeholder nothing changes. A nested call made while a restore is running is ignored.
void CameraViewLayout::restorePeerView(QPointer<PeerView> peerView)
{
    if (!peerView || m_restoring)
        return;
    m_restoring = true;
    auto it = m_placeholders.find(peerView->frameUid());
    if (it != m_placeholders.end()) {
        PeerViewPlaceholder* holder = it->second;
        VXLOG_DEBUG("replacePeerViewWidget");
        // The position must be read before the placeholder is removed, as indexOf would then give
        // -1.
        const int index = m_tileLayout->indexOf(holder);
        m_tileLayout->removeWidget(holder);
        m_widgets.remove(holder);
        m_placeholders.erase(it);
        // The tile may still be in the layout, so it is taken out first to avoid a second entry.
        m_widgets.remove(peerView.data());
        m_tileLayout->removeWidget(peerView);
        m_tileLayout->insertWidget(index < 0 ? m_tileLayout->count() : index, peerView);
        m_widgets.insert(peerView.data());
        holder->hide();
        holder->setParent(nullptr);
        // Deferred deletion lets an event handler of the placeholder that is still running finish
        // first.
        holder->deleteLater();
    }
    m_restoring = false;
}

void CameraViewLayout::addPeerViewToPlaceholder(QPointer<PeerView> peerView)
{
    if (!peerView)
        return;
    if (m_placeholders.count(peerView->frameUid()))
        restorePeerView(peerView);
    else
        insertPeerViewWidgetForPosition(peerView->orderIndex(), peerView);
}

void CameraViewLayout::removePlaceholder(uint uid)
{
    auto it = m_placeholders.find(uid);
    if (it == m_placeholders.end())
        return;
    // The pointer is copied because erasing the entry below invalidates the iterator.
    PeerViewPlaceholder* holder = it->second;
    removePeerViewWidget(holder);
    m_placeholders.erase(it);
    holder->setParent(nullptr);
    holder->deleteLater();
}

CameraViewLayout::PeerViewPlaceholder* CameraViewLayout::placeholder(uint uid) const
{
    auto it = m_placeholders.find(uid);
    return it == m_placeholders.end() ? nullptr : it->second;
}

// The position is relative to the tile frame. (0, 0) is also the answer when there is no
// placeholder, so callers that must tell the two apart should ask placeholder() first.
QPoint CameraViewLayout::placeholderPos(uint uid) const
{
    PeerViewPlaceholder* holder = placeholder(uid);
    return holder ? holder->pos() : QPoint(0, 0);
}

void CameraViewLayout::setPlaceHolderVisible(uint uid, bool visible)
{
    PeerViewPlaceholder* holder = placeholder(uid);
    if (!holder)
        return;
    // A hidden placeholder takes no room in the layout, so its neighbours close up.
    holder->setVisible(visible);
    VXLOG_INFO(QStringLiteral("uid=%1,visibled=%2").arg(uid).arg(visible));
}

void CameraViewLayout::showPlaceHolderBorder(uint uid)
{
    if (PeerViewPlaceholder* holder = placeholder(uid)) {
        holder->setBorderEnabled(true);
        VXLOG_INFO("", uid);
    }
}

void CameraViewLayout::hidePlaceHolderBorder(uint uid)
{
    if (PeerViewPlaceholder* holder = placeholder(uid)) {
        holder->setBorderEnabled(false);
        VXLOG_INFO("", uid);
    }
}

// Moves the placeholder stored under uid 0 to the given uid, so later lookups by that uid find it.
// Its place in the strip does not change.
void CameraViewLayout::rekeyTeacherPlaceholder(uint uid)
{
    auto it = m_placeholders.find(0);
    if (it == m_placeholders.end())
        return;
    PeerViewPlaceholder* holder = it->second;
    m_placeholders.erase(it);
    m_placeholders[uid] = holder;
}

void CameraViewLayout::setDirection(QBoxLayout::Direction direction)
{
    m_outerLayout->setDirection(direction);
    m_tileLayout->setDirection(direction);
    // A vertical strip starts at the top, so the leading stretch goes; a horizontal one gets it
    // back. The spacer checks make repeated calls with the same direction harmless.
    if (direction == QBoxLayout::TopToBottom) {
        QLayoutItem* first = m_outerLayout->itemAt(0);
        if (first && first->spacerItem()) {
            m_outerLayout->takeAt(0);
            // takeAt hands the item over to the caller, so it must be deleted here.
            delete first;
        }
    } else if (direction == QBoxLayout::LeftToRight) {
        QLayoutItem* first = m_outerLayout->itemAt(0);
        if (!first || !first->spacerItem())
            m_outerLayout->insertStretch(0, 1);
    }
}

// Reaches just the tiles now in the strip; one replaced by a placeholder has left m_widgets and is
// skipped.
void CameraViewLayout::reparentFunctionBars()
{
    for (QWidget* w : qAsConst(m_widgets)) {
        if (auto* tile = qobject_cast<PeerView*>(w))
            tile->reparentFunctionBar();
    }
}

} // namespace VX
