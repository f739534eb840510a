.pragma library

// The picture of a digit and of its mirror image.
function numberSource(digit) {
    return "Image/Number" + digit + ".png"
}

function shadowSource(digit) {
    return "Image/Shadow" + digit + ".png"
}
