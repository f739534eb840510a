import QtQuick 2.12

Rectangle {
    width: undefinedThing.width
    height: 10
}
