#pragma once

#include "base/widgets/resizablewidget.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace VX {

// A frameless window with its own 25-pixel title bar, a header and a content area.
// It deletes itself when closed.
class UIView : public ResizableWidget {
    Q_OBJECT
public:
    explicit UIView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Each of these takes a widget only once.
    void setHeaderWidget(QWidget* header);
    void setContentWidget(QWidget* content);

    QWidget* titleBar() const { return m_titleBar; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* minimizeButton() const { return m_minBtn; }
    QPushButton* closeButton() const { return m_closeBtn; }

signals:
    void signal_close();
    void signal_minimize();
    void signal_maximizeOrRestore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_minBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace VX
