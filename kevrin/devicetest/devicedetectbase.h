#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class QHBoxLayout;
class QLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace OrvixSdk {
class IZoneFrame;
}

namespace VX {

// One tester of the device page: the device combo, the detect button, the result line and
// the test cycle (refill, select the saved device, start, answer, record the outcome as one
// bit of the detected flag). Without the room library's zone frame it lists nothing and its
// button stays disabled.
class DeviceDetectBase : public QFrame {
    Q_OBJECT
public:
    // Size of the name buffers the room library fills.
    static constexpr int kNameBufferSize = 128;

    class DetectStateWidget : public QFrame {
    public:
        explicit DetectStateWidget(QWidget* parent = nullptr);
        void setIconState(const QString& state);
        void setMessageState(const QString& state, const QString& text);
        void showSucceeded();
        void showFailed();
        void showUndetected();
        void showNoDevice();
        void showSearching();
        void showCustom(const QString& text);
        QString messageText() const;
        QString messageState() const;
        bool iconShown() const;

    private:
        static void applyState(QLabel* label, const QString& state);
        QLabel* m_icon = nullptr;
        QLabel* m_message = nullptr;
    };

    ~DeviceDetectBase() override;

    virtual void refreshDevices(int searchDelayMs);
    virtual void startDetect();
    virtual void stopDetect();

    bool isDetecting() const { return detecting; }
    QPushButton* detectButton() const { return m_detectButton; }
    QComboBox* deviceCombo() const { return m_deviceCombo; }
    DetectStateWidget* stateWidget() const { return m_stateWidget; }
    QTimer* searchTimer() const { return m_searchTimer; }

    static OrvixSdk::IZoneFrame* zoneFrame();
    static QString text(const char* key);
    // The detected flag's bits.
    enum DetectedBit { MicBit = 1, SpeakerBit = 2, CameraBit = 4 };

signals:
    void detectedFlagChanged();

public slots:
    void onClickDetect();
    void onDeviceChange(const QString& devName);
    virtual void setCurrentDevice();
    void setNoneDeviceState();
    void setStateIfUnDetected();

protected:
    DeviceDetectBase();

    virtual bool needsDetection() { return false; }
    virtual void onDevicesRefreshed();
    virtual void hideDetectState();
    virtual bool startDeviceTest() = 0;
    virtual void updateDetectButton();
    virtual void resetDetectControls();
    virtual void showDetectFailed();
    virtual void setStopDetectLook();
    virtual void showDetectSucceeded();
    virtual void setStartDetectLook();
    virtual void clearDetectedFlag() = 0;
    virtual void setDetectedFlag() = 0;
    virtual void connectSignals();
    virtual bool acceptDevice(const QString& name);
    virtual int deviceCount() = 0;
    virtual int deviceName(int index, char* buffer) = 0;
    virtual void selectDevice(const char* utf8Name, int byteLength) = 0;
    virtual void stopDeviceTest() = 0;
    virtual QString savedDeviceName() = 0;
    virtual void saveDeviceName(const QString& name) = 0;

    // Shared by the testers' flag operations.
    void clearBit(int bit);
    void setBit(int bit);
    // The name at index (-1: the default device) read within the buffer's bound; empty
    // when it cannot be read.
    QString readDeviceName(int index);
    // The combo row and the result line with their standard look.
    QLayout* makeDeviceRow();
    void selectByName(const QString& name);

    bool detecting = false;
    bool refilling = false;
    QWidget* m_extraWidget = nullptr;
    QPushButton* m_detectButton = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    DetectStateWidget* m_stateWidget = nullptr;
    QTimer* m_searchTimer = nullptr;

private slots:
    void onSearchTimeout();
};

class GlobalConfig;

// What tells the sound device kinds apart for their testers: the bit of the detected flag,
// the room library's calls for the devices, where the choice is kept and the answer texts.
struct SoundDeviceKind {
    int bit;
    int (OrvixSdk::IZoneFrame::*count)();
    int (OrvixSdk::IZoneFrame::*name)(int index, char* buffer);
    int (OrvixSdk::IZoneFrame::*select)(const char* utf8Name, int length);
    int (OrvixSdk::IZoneFrame::*stopTest)();
    QString (GlobalConfig::*saved)();
    void (GlobalConfig::*save)(const QString& name);
    const char* okText;
    const char* failText;
    const char* question;
};

// A tester of a sound device whose test ends with the user's yes or no.
class DeviceDetectSelectableWidget : public DeviceDetectBase {
    Q_OBJECT
public:
    QPushButton* okButton();
    QPushButton* failButton();

public slots:
    void slotOkBtnClicked();
    void slotFailedClicked();

protected:
    explicit DeviceDetectSelectableWidget(const SoundDeviceKind& kind);

    void resetDetectControls() override;
    void showDetectSucceeded() override;
    bool needsDetection() override;
    void clearDetectedFlag() override;
    void setDetectedFlag() override;
    int deviceCount() override;
    int deviceName(int index, char* buffer) override;
    void selectDevice(const char* utf8Name, int byteLength) override;
    void stopDeviceTest() override;
    QString savedDeviceName() override;
    void saveDeviceName(const QString& name) override;
    QString okButtonText();
    QString failButtonText();
    void showQuestion();
    void clearButtonRow();

    const SoundDeviceKind& m_kind;

    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_failButton = nullptr;
};

} // namespace VX
