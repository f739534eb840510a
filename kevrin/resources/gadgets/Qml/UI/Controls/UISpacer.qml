import QtQuick 2.12

Item {
    property real spacing: 0
    width: spacing
    height: spacing
}
