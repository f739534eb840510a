#pragma once

#include <QFrame>

class QPushButton;

namespace VX {

class ChatCountView;

// The chat button of the sharing frame, with the unread-message badge at its top right.
class CustomChatBtn : public QFrame {
    Q_OBJECT
public:
    explicit CustomChatBtn(QWidget* parent = nullptr);

    ChatCountView* countView() const { return m_count; }
    QPushButton* button() const { return m_button; }

signals:
    void signal_clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onClicked();

    QFrame* m_backView = nullptr;
    QPushButton* m_button = nullptr;
    ChatCountView* m_count = nullptr;
};

} // namespace VX
