import QtQuick 2.12

Rectangle {
    width: radius * 2
    height: radius * 2
}
