#pragma once

#include <QFrame>

class QLabel;

namespace VX {

// The floating explanation beside a failed conversion: an arrow pointing left and a dark,
// rounded box with the text.
class FileSystemToolTip : public QFrame {
    Q_OBJECT
public:
    explicit FileSystemToolTip(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* messageLabel() const { return m_message; }

private:
    QLabel* m_message = nullptr;
};

} // namespace VX
