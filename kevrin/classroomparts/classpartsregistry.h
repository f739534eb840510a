#pragma once

namespace VX {

// Fills the class window's registry with the parts built so far (board, documents, decks,
// media, web coursewares, uploads, the camera strip and tiles); the other entries stay empty
// and their steps are skipped. Once, before the first class window.
void registerClassroomParts();

} // namespace VX
