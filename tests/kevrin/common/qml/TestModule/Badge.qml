import QtQuick 2.12

Text {
    text: "badge"
}
