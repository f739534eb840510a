#pragma once

#include <QFrame>

class QComboBox;

namespace VX {

// The camera row of the device pop-up: only a list. A restored choice is only marked; the
// room library hears of a camera when the user picks one.
class CameraSelectionWidget : public QFrame {
    Q_OBJECT
public:
    explicit CameraSelectionWidget(QWidget* parent = nullptr);

    QComboBox* deviceList() const { return m_deviceList; }

public slots:
    void refreshDevices();
    void onDeviceChanged(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_deviceList = nullptr;
    bool m_updating = false;
};

} // namespace VX
