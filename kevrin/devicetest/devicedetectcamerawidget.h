#pragma once

#include "kevrin/devicetest/devicedetectbase.h"
#include "sdk/orvix/orvixsdk.h"

#include <atomic>

class QHBoxLayout;
class QTimer;
class QLabel;

namespace VX {

class VideoDisplayGDIWidget;

// The camera tester: the local picture while the test runs, with the beautify switch and
// the mirror button. Frames arrive on the room library's video thread and go straight to
// the preview, which keeps its own lock.
class DeviceDetectCameraWidget : public DeviceDetectBase, public OrvixSdk::ILocalVideoFilter {
    Q_OBJECT
public:
    DeviceDetectCameraWidget();
    ~DeviceDetectCameraWidget() override;

    void stopDetect() override;
    void on_local_video(unsigned char stream, const OrvixSdk::VideoFrame* frame) override;

    void showPreview();
    void showPlaceholder();
    void createMirrorButton();

    VideoDisplayGDIWidget* preview() const { return m_preview; }
    QLabel* placeholder() const { return m_placeholder; }
    QPushButton* beautyButton() const { return m_beautyButton; }
    QPushButton* mirrorButton() const { return m_mirrorButton; }

signals:
    void beautyOpenStateChanged(bool bopned);

public slots:
    void setCurrentDevice() override;
    void setBeautyEnabled();
    void setFaceMirror();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool needsDetection() override;
    void hideDetectState() override;
    bool startDeviceTest() override;
    void clearDetectedFlag() override;
    void setDetectedFlag() override;
    void connectSignals() override;
    bool acceptDevice(const QString& name) override;
    int deviceCount() override;
    int deviceName(int index, char* buffer) override;
    void selectDevice(const char* utf8Name, int byteLength) override;
    void stopDeviceTest() override;
    QString savedDeviceName() override;
    void saveDeviceName(const QString& name) override;

private:
    void placeMirrorButton();
    void swapIntoRow(QWidget* out, QWidget* in);
    void onNoPicture();

    VideoDisplayGDIWidget* m_preview = nullptr;
    QLabel* m_placeholder = nullptr;
    QHBoxLayout* m_previewRow = nullptr;
    QPushButton* m_beautyButton = nullptr;
    // The switch's tool tip says whether beautifying is on.
    void updateBeautyToolTip();
    QPushButton* m_mirrorButton = nullptr;
    // The library it registered with; the filter leaves that one.
    OrvixSdk::IZoneFrame* m_filterFrame = nullptr;
    // The camera opens after the test has started: one that shows no picture in time failed.
    QTimer* m_pictureWatch = nullptr;
    std::atomic<bool> m_pictureSeen {false};
};

} // namespace VX
