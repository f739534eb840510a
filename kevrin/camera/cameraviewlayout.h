/*
 * Declares the ordering of the tile strip and the placeholder that stands in for an absent tile.
 * Tiles are handled as widgets and placeholders are looked up by uid, while the order index shared
 * by both decides where each goes. The two layouts belong to the tile frame passed to the
 * constructor, which also becomes this object's parent.
 */
#pragma once

#include <QBoxLayout>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <map>

namespace VX {

class PeerView;

// Lays the strip's tiles out in order and keeps a placeholder where a tile that went onto
// the board belongs. GUI thread only.
class CameraViewLayout : public QObject {
    Q_OBJECT
public:
    // The order index is copied from the tile at creation and has no setter, so it does not follow
    // later changes of the tile's index.
    class PeerViewPlaceholder : public QFrame {
    public:
        PeerViewPlaceholder(int orderIndex, uint32_t uid);
        int orderIndex() const { return m_orderIndex; }
        uint32_t uid() const { return m_uid; }
        void setBorderEnabled(bool enabled);
        bool borderEnabled() const { return m_border; }

    protected:
        void hideEvent(QHideEvent* event) override;

    private:
        int m_orderIndex = 0;
        uint32_t m_uid = 0;
        bool m_border = false;
    };

    explicit CameraViewLayout(QWidget* tileFrame);

    void addPeerViewWidget(QWidget* widget);
    void insertPeerViewWidget(int index, QWidget* widget);
    void insertPeerViewWidgetForPosition(int orderIndex, QWidget* widget);
    bool removePeerViewWidget(QWidget* widget);
    void addPlaceholder(QPointer<PeerView> peerView);
    PeerViewPlaceholder* createNewPlaceholder(const QSize& size, QPointer<PeerView> peerView);
    void swapPeerViewForPlaceholder(QPointer<PeerView> peerView);
    void restorePeerView(QPointer<PeerView> peerView);
    void addPeerViewToPlaceholder(QPointer<PeerView> peerView);
    void removePlaceholder(uint uid);
    QPoint placeholderPos(uint uid) const;
    void setPlaceHolderVisible(uint uid, bool visible);
    void showPlaceHolderBorder(uint uid);
    void hidePlaceHolderBorder(uint uid);
    void rekeyTeacherPlaceholder(uint uid);
    void setDirection(QBoxLayout::Direction direction);
    void reparentFunctionBars();

    QBoxLayout* outerLayout() const { return m_outerLayout; }
    QBoxLayout* tileLayout() const { return m_tileLayout; }
    PeerViewPlaceholder* placeholder(uint uid) const;
    bool holds(QWidget* widget) const { return m_widgets.contains(widget); }
    int placeholderCount() const { return int(m_placeholders.size()); }

private:
    QBoxLayout* m_outerLayout = nullptr;
    QBoxLayout* m_tileLayout = nullptr;
    // Raw pointers to what the tile layout holds, tiles and placeholders alike; a widget must
    // leave through removePeerViewWidget before it is deleted.
    QSet<QWidget*> m_widgets;
    // At most one placeholder for each uid, and each is also in m_widgets while it stands in the
    // strip.
    std::map<uint32_t, PeerViewPlaceholder*> m_placeholders;
    bool m_restoring = false;
};

} // namespace VX
