/*
 * Declares the list of raised hands and the queue that orders its rows' animations. The view owns
 * the rows through its widget tree and finds them by uid, while the sequence just refers to them
 * and drops a pointer when its row is destroyed. Clearing the view also clears the sequence, so
 * that neither keeps rows of an old list.
 */
#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace VX {

class HandupItem;

// Plays the rows' animations one at a time, in arrival order. While the pointer rests on
// the list, hides wait and shows go first.
class HandupItemAnimationsSequence : public QObject {
    Q_OBJECT

public:
    explicit HandupItemAnimationsSequence(QObject* parent = nullptr);

    void applyAnimation(HandupItem* item);
    void playNext();
    // There is no counterpart that releases the hold; clearAll() ends it.
    void holdHideAnimations() { m_holdHides = true; }
    void clearAll();

    QList<HandupItem*> queue() const { return m_queue; }
    bool holdsHides() const { return m_holdHides; }

public slots:
    void onItemPlayFinished(HandupItem* item);

private:
    void forget(QObject* item);

    // Waiting rows in order of request, including the one that is playing.
    QList<HandupItem*> m_queue;
    // The same rows as m_queue, for the check against queueing one twice.
    QSet<HandupItem*> m_tracked;
    bool m_holdHides = false;
    // Links for each row that has asked for an animation, kept between its show and its hide.
    QMap<HandupItem*, QList<QMetaObject::Connection>> m_connections;
};

// The teacher's list of raised hands over the canvas.
class HandupView : public QFrame {
    Q_OBJECT

public:
    // One row of 32 pixels plus the spacing of 6.
    static constexpr int kStep = 38;
    // Six rows: 6 * 38 - 6.
    static constexpr int kCollapsedHeight = 222;
    // Fifteen rows: 15 * 38 - 6. The drop-down button appears from the sixteenth.
    static constexpr int kExpandedHeight = 564;

    explicit HandupView(QWidget* parent = nullptr);
    ~HandupView() override;

    void addHandup(const OrvixSdk::UserInfo& member);

    // Row display time, animation time and the wait after the pointer leaves; tests
    // shorten them.
    void setDurations(int displayMs, int animationMs, int leaveMs);

    // Null when the member has no row.
    HandupItem* item(quint32 uid) const { return m_itemMap.value(uid); }
    QList<quint32> uids() const;
    QList<HandupItem*> rowsInOrder() const;
    HandupItemAnimationsSequence* sequence() const { return m_sequence; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QPushButton* scrollUpButton() const { return m_scrollUpButton; }
    QPushButton* scrollDownButton() const { return m_scrollDownButton; }
    QPushButton* dropDownButton() const { return m_dropDownButton; }
    QTimer* leaveTimer() const { return m_leaveTimer; }

public slots:
    void OnUserMicStateChange(uint32_t uid, bool set);
    void OnUserStageStateChange(uint32_t uid, bool set);
    void onItemApplyAnimation(HandupItem* item);
    void clearAll();
    void OnScrollBarValueChanged(int value);
    void OnScrollBarRangeChanged(int min, int max);
    void onScrollUpBtnClicked();
    void onScrollDownBtnClicked();
    void resizeOnDropDownBtnClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void removeUid(quint32 uid);
    void updateScrollButtons();

    QVBoxLayout* m_itemLayout = nullptr;
    // Holds the current list; cleared rows leave it before they are deleted.
    QMap<quint32, HandupItem*> m_itemMap;
    QScrollArea* m_scrollArea = nullptr;
    QPushButton* m_scrollUpButton = nullptr;
    QPushButton* m_scrollDownButton = nullptr;
    HandupItemAnimationsSequence* m_sequence = nullptr;
    // Active between the pointer's leaving and the clearing of the list.
    QTimer* m_leaveTimer = nullptr;
    QPushButton* m_dropDownButton = nullptr;
    int m_displayMs = 5000;
    int m_animationMs = 200;
    int m_leaveMs = 1000;
};

} // namespace VX
