#pragma once

#include <QCalendarWidget>

namespace VX {

// A pop-up calendar from today on that reports its double clicks and focus changes.
class CustomCalendarWidget : public QCalendarWidget {
    Q_OBJECT
public:
    explicit CustomCalendarWidget(QWidget* parent = nullptr);

signals:
    void signal_mouseDoubleClickEvent();
    void signal_focusInEvent();
    void signal_focusOutEvent();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace VX
