#pragma once

#include <QFrame>
#include <QPoint>
#include <QSize>

class QLabel;
class QPushButton;

namespace VX {

// The 26-pixel bar on top of the class window: title, student count, network quality, pen
// and device buttons, window buttons. It shows state and emits; the window decides.
class ClassroomWndTitlebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    ClassroomWndTitlebar(int courseMode, QWidget* parent);

    void setTitle(const QString& title);
    QString title() const;
    void setStudentCount(int n);
    // loss in per mille, rtt in milliseconds.
    void updateNetworkState(int loss, int rtt);
    int networkLevel() const { return m_networkLevel; }
    QPoint networkIconPos() const;
    QSize networkIconSize() const;
    void setPenConnected(bool connected);
    // The microphone and the speaker the room library could not find when the class needed
    // them, said beside the student count ("麦克风、扬声器：无设备"); none hides it.
    void setDevicesMissing(bool mic, bool speaker);
    bool isMicMissing() const { return m_micMissing; }
    bool isSpeakerMissing() const { return m_speakerMissing; }
    void setFullScreenState(int state);
    int fullScreenState() const { return m_fullScreenState; }

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* networkIcon() const { return m_networkIcon; }
    QPushButton* penButton() const { return m_penBtn; }
    QPushButton* deviceButton() const { return m_deviceBtn; }
    QLabel* studentCountIcon() const { return m_studentCountIcon; }
    QLabel* studentCountLabel() const { return m_studentCountLabel; }
    QLabel* deviceNotice() const { return m_deviceNotice; }
    QPushButton* enterFullScreenButton() const { return m_fullScreenBtn; }
    QPushButton* leaveFullScreenButton() const { return m_leaveFullScreenBtn; }
    QPushButton* minimizeButton() const { return m_minBtn; }
    QPushButton* closeButton() const { return m_closeBtn; }

signals:
    void signal_minimizeClicked();
    void signal_maximizeClicked();
    void signal_closeClicked();
    void signal_devSelectClicked(QPoint btn_pos, QSize size);
    void signal_blePenClicked(QPoint btn_pos, QSize size);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWindowButtons(int width);

    const int m_courseMode;
    int m_fullScreenState = 0;
    int m_networkLevel = 0;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_networkIcon = nullptr;
    QPushButton* m_penBtn = nullptr;
    QPushButton* m_deviceBtn = nullptr;
    QLabel* m_studentCountIcon = nullptr;
    QLabel* m_studentCountLabel = nullptr;
    QLabel* m_deviceNotice = nullptr;
    bool m_micMissing = false;
    bool m_speakerMissing = false;
    QPushButton* m_fullScreenBtn = nullptr;
    QPushButton* m_leaveFullScreenBtn = nullptr;
    QPushButton* m_minBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
};

} // namespace VX
