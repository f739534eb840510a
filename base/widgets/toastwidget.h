#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace VX {

// A one-line notice centred over its parent that goes away after a while.
class ToastWidget : public QFrame {
    Q_OBJECT
public:
    ToastWidget(QWidget* parent, const QString& text, int interval, bool autoDelete);
    ~ToastWidget() override;

    static void showToast(QWidget* parent, const QString& text, int interval = 3000);
    static void showToastAtY(QWidget* parent, const QString& text, int y, int interval = 3000);

    void setText(const QString& text);
    QString text() const;
    int interval() const { return m_interval; }

public slots:
    void OnDisplayTimer();

private:
    // Hides the passing toasts of the same window that this one would cover; each still goes
    // away at its own time.
    void replaceOverlapped();

    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    int m_interval = 0;
    bool m_autoDelete = false;
};

} // namespace VX
