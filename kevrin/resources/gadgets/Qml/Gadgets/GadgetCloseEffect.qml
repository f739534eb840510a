import QtQuick 2.12
import UI.Controls 1.0

// Bends the content and pulls it into the top-right corner, where the close button sits.
UIShaderEffect {
    property real bend: 0
    property real mini: 0
    property real sideX: 1.05
    property real sideY: -0.05
    mesh: GridMesh { resolution: Qt.size(20, 20) }

    vertexShader: "
        uniform highp mat4 qt_Matrix;
        uniform highp float bend;
        uniform highp float mini;
        uniform highp float sideX;
        uniform highp float sideY;
        uniform highp float width;
        uniform highp float height;
        attribute highp vec4 qt_Vertex;
        attribute highp vec2 qt_MultiTexCoord0;
        varying highp vec2 qt_TexCoord0;
        void main() {
            qt_TexCoord0 = qt_MultiTexCoord0;
            highp vec4 pos = qt_Vertex;
            pos.y = mix(qt_Vertex.y, height, mini);
            highp float t = pos.y / height;
            t = (3.0 - 2.0 * t) * t * t;
            pos.x = mix(qt_Vertex.x, sideX * width, t * bend);
            pos.y = mix(pos.y, sideY * height, t * bend);
            gl_Position = qt_Matrix * pos;
        }"
}
