import QtQuick 2.12
import UI.Controls 1.0

// The round button the dice face sits on.
UIButton {
    defaultSource: "Image/CircleButton.png"
    hoveredSource: "Image/CircleButtonHovered.png"
    pressedSource: "Image/CircleButtonPressed.png"
    disabledSource: "Image/CircleButtonPressed.png"
}
