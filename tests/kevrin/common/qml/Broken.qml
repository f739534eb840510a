import QtQuick 2.12

Rectangle {
    width: 10
    height: oops.missing +
}
