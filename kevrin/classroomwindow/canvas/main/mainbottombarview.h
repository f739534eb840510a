#pragma once

#include <QFrame>
#include <QHash>
#include <QPoint>

class QAbstractButton;
class QLabel;
class QPushButton;
class QTimer;

namespace VX {

// The buttons at the bottom-right corner of the canvas: raise hand (1), chat (2) and user
// list (3), with the count of unread chat messages on the chat button. Raising the hand
// blocks the button for five seconds.
class MainBottombarView : public QFrame {
    Q_OBJECT
public:
    enum ButtonId { HandUpButton = 1, ChatButton = 2, UserListButton = 3 };
    static constexpr int kHandUpBlockMs = 5000;

    explicit MainBottombarView(QWidget* parent = nullptr);

    void increaseChatCount();
    void resetChatCount();
    // The button's top-left corner in relativeTo (the bar's window when null); (0, 0) for
    // an id without a button.
    QPoint buttonPos(int id, QWidget* relativeTo = nullptr) const;
    void setButtonChecked(int id, bool checked);
    // Only a student raises the hand.
    void setHandUpVisibleFor(int identity);

    int unreadChatCount() const { return m_unreadChatCount; }
    QAbstractButton* button(int id) const { return m_buttons.value(id); }
    QLabel* chatCountLabel() const { return m_chatCount; }
    QTimer* handUpTimer() const { return m_handUpTimer; }

signals:
    void buttonClicked(int id);

public slots:
    void onButtonClicked(int id);

private:
    int m_unreadChatCount = 0;
    QLabel* m_chatCount = nullptr;
    QPushButton* m_handUpButton = nullptr;
    QPushButton* m_chatButton = nullptr;
    QPushButton* m_userListButton = nullptr;
    QHash<int, QAbstractButton*> m_buttons;
    QTimer* m_handUpTimer = nullptr;
};

} // namespace VX
