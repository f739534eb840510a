import QtQuick 2.12

// A shader effect over a hidden copy of sourceItem; takeover() shows the effect in its place.
ShaderEffect {
    id: effect
    property Item sourceItem
    property variant source: ShaderEffectSource {
        sourceItem: effect.sourceItem
        hideSource: effect.visible
        live: true
    }
    visible: false

    function takeover() {
        effect.visible = true
    }
}
