#pragma once

#include <QLineEdit>

namespace VX {

// A line edit that reports focus changes and mouse releases, and that can keep input
// methods away (phone numbers, codes, passwords).
class CustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomLineEdit(QWidget* parent = nullptr);
    CustomLineEdit(int type, QWidget* parent);

    int editType() const { return m_type; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void signal_focusInEvent();
    void signal_focusOutEvent();
    void signal_mouseReleaseEvent();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_type = 0;
};

} // namespace VX
