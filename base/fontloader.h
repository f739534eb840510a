#pragma once

#include <QString>

namespace VX {

class FontLoader {
public:
    FontLoader() = delete;

    // Adds the font file to the application's font database; needs a GUI application.
    static bool LoadFontFromFile(const QString& path);
};

} // namespace VX
