import QtQuick 2.12

// A picture made for double density, drawn at half its pixel size.
Image {
    width: sourceSize.width / 2
    height: sourceSize.height / 2
    smooth: true
    mipmap: true
}
