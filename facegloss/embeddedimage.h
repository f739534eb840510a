#pragma once

#include <vector>

namespace FaceBeauty {

// Standard base64: characters outside the alphabet are skipped; "=" in the third or fourth
// place of a group of four ends the data.
std::vector<unsigned char> decode_base64(const char* text);

// Generates a texture (always stored in texture, for its owner to delete) and fills it with the
// PNG that base64 holds, keeping the file's channel count. False, after logging, when the picture
// does not decode or GL reports an error.
bool load_texture(const char* base64, unsigned& texture);

} // namespace FaceBeauty
