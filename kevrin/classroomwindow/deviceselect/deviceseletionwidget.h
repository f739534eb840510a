#pragma once

#include <QFrame>

namespace VX {

// The pop-up under the class window's device button: microphone, speaker and camera rows.
// It closes on a click outside it; hiding it stops both tests.
class DeviceSeletionWidget : public QFrame {
    Q_OBJECT
public:
    explicit DeviceSeletionWidget(QWidget* parent = nullptr);
};

} // namespace VX
