#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace VX {

// The small on/off popup of a menu switch; a check marks the stored value when it shows.
class ChangeModeWidget : public QFrame {
    Q_OBJECT
public:
    enum Mode { CompatibleMode = 0, HighDpiScaling = 1 };

    explicit ChangeModeWidget(int mode, QWidget* parent = nullptr);

    int mode() const { return m_mode; }
    QPushButton* openButton() const { return m_openBtn; }
    QPushButton* closeButton() const { return m_closeBtn; }
    QLabel* checkIcon() const { return m_checkIcon; }

signals:
    void openBtnClicked();
    void closeBtnClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_openBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
    QLabel* m_checkIcon = nullptr;
    int m_mode = CompatibleMode;
};

} // namespace VX
