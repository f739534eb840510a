import QtQuick 2.12

// Two hairlines between the groups of a box.
Column {
    property Item box
    Rectangle { width: 70; height: 1; color: box && box.dark ? "#666666" : "#E5E5E5" }
    Rectangle { width: 70; height: 1; color: box && box.dark ? "#666666" : "#EEF1F5" }
}
