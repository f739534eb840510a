#pragma once

#include "sdk/orvix/orvixsdk.h"

#include <QFrame>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace VX {

class CustomRoundedProgressBar;
class GlobalConfig;

// One audio row of the device pop-up: the device list, the volume slider with its value and
// a test with a live level. The lists are filled from the room library on every show; a
// choice goes to the library at once and into the settings.
class DeviceSelectionBaseWidget : public QFrame {
    Q_OBJECT
public:
    using NameOperation = int (OrvixSdk::IZoneFrame::*)(int, char*);
    // What differs between the rows: the library's operations and the settings key.
    struct RowOperations {
        int (OrvixSdk::IZoneFrame::*count)();
        NameOperation name;
        int (OrvixSdk::IZoneFrame::*select)(const char*, int);
        int (OrvixSdk::IZoneFrame::*level)();
        int (OrvixSdk::IZoneFrame::*volume)();
        int (OrvixSdk::IZoneFrame::*setVolume)(int);
        QString (GlobalConfig::*savedName)();
        void (GlobalConfig::*saveName)(const QString&);
    };

    ~DeviceSelectionBaseWidget() override;

    QPushButton* testButton() const { return m_testButton; }
    QLabel* volumeLabel() const { return m_volumeLabel; }
    QComboBox* deviceList() const { return m_deviceList; }
    QSlider* volumeSlider() const { return m_volumeSlider; }
    CustomRoundedProgressBar* levelBar() const { return m_levelBar; }
    QTimer* levelTimer() const { return m_levelTimer; }

    // The value label's text for a volume of 0 to 255: whole percent, truncated.
    static QString volumeText(int value);
    // The room library of this process; null before it exists.
    static OrvixSdk::IZoneFrame* zoneFrame();
    static QString text(const char* key);
    // The name at index (-1: the system default) as UTF-8 within the library's buffer;
    // empty when it cannot be read.
    static QString deviceName(OrvixSdk::IZoneFrame* frame, NameOperation operation, int index);

public slots:
    virtual void updateLevel() = 0;
    virtual void refreshDevices() = 0;
    virtual void onVolumeChanged(int value) = 0;
    virtual void onDeviceChanged(const QString& name) = 0;
    virtual void startTest();
    virtual void stopTest();

protected:
    DeviceSelectionBaseWidget(const RowOperations& operations, const QString& iconName, const char* nameKey,
                              QWidget* parent);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The shared steps behind the row's slots.
    void fillDevices();
    void chooseDevice(const QString& name);
    void applyVolume(int value);
    void readLevel();
    // The button's look while testing, and back to idle with the level at 0.
    void showTesting();
    void showIdle();

private:
    const RowOperations m_ops;
    QTimer* m_levelTimer = nullptr;
    QPushButton* m_testButton = nullptr;
    QLabel* m_volumeLabel = nullptr;
    QComboBox* m_deviceList = nullptr;
    QSlider* m_volumeSlider = nullptr;
    CustomRoundedProgressBar* m_levelBar = nullptr;
    // Set while the list is filled, so its change signal is not taken for a choice.
    bool m_updating = false;
};

} // namespace VX
