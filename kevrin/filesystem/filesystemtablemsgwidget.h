#pragma once

#include <QFrame>

class QLabel;

namespace VX {

// The picture and line shown over an empty or unreachable folder (and an empty upload list).
class FileSystemTableMsgWidget : public QFrame {
    Q_OBJECT
public:
    explicit FileSystemTableMsgWidget(QWidget* parent = nullptr);

    // The empty-folder picture, or the network-error one.
    void setErrorIcon(bool error);
    void setMessage(const QString& text);

    QLabel* iconLabel() const { return m_icon; }
    QLabel* messageLabel() const { return m_message; }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace VX
