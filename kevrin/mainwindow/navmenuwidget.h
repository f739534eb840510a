/*
 * Declares a menu that reports choices and leaves acting on them to its owner. The switch popups
 * report through the four opened and closed signals, while the owner connects to the quit, about
 * and clear cache buttons directly.
 */
#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;

namespace VX {

class ChangeModeWidget;

// The navigation bar's popup menu: the two switches read at the next start (DPI scaling,
// compatible mode) with their on/off popups, then clear cache, about us and quit account.
class NavMenuWidget : public QFrame {
    Q_OBJECT
public:
    explicit NavMenuWidget(QWidget* parent = nullptr);
    ~NavMenuWidget() override;

    void setClearCacheEnabled(bool enabled);

    QPushButton* highDpiButton() const { return m_highDpiBtn; }
    QPushButton* compatibleModeButton() const { return m_compatibleModeBtn; }
    QPushButton* quitButton() const { return m_quitBtn; }
    QPushButton* aboutButton() const { return m_aboutBtn; }
    QPushButton* clearCacheButton() const { return m_clearCacheBtn; }
    // Null until the matching switch row has been clicked for the first time; the same holds for
    // the high DPI popup.
    ChangeModeWidget* compatibleModeMenu() const { return m_compatibleModeMenu; }
    ChangeModeWidget* highDpiMenu() const { return m_highDpiMenu; }
    QString normalStyle() const { return m_normalStyle; }
    QString hoverStyle() const { return m_hoverStyle; }

signals:
    void autoGLOpened();
    void autoGLClosed();
    void highDPIOpened();
    void highDPIClosed();
    // Emitted from closeEvent, before the popups are hidden.
    void sigCloseMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // An action row gets the hand cursor; the two switch rows, which only open a popup, do not.
    QPushButton* makeRow(const QString& objectName, const char* key, bool action);
    ChangeModeWidget* popup(int mode);
    void showPopup(int mode);

    ChangeModeWidget* m_compatibleModeMenu = nullptr;
    ChangeModeWidget* m_highDpiMenu = nullptr;
    QPushButton* m_highDpiBtn = nullptr;
    QPushButton* m_compatibleModeBtn = nullptr;
    QPushButton* m_quitBtn = nullptr;
    QPushButton* m_aboutBtn = nullptr;
    QPushButton* m_clearCacheBtn = nullptr;
    // The rows whose colours are reset together on hover; their order here is not the order on
    // screen.
    QList<QWidget*> m_buttons;
    QString m_normalStyle = QStringLiteral("background-color : white;color: #2E3D4B;");
    QString m_hoverStyle = QStringLiteral("background-color : #F5F5F5;color: #03C6AD;");
    QList<QLabel*> m_expandArrows;
};

} // namespace VX
