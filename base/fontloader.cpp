/*
 * Registers a font file with Qt and turns the returned id into success or failure.
 */
#include "base/fontloader.h"

#include "base/logfront.h"

#include <QFontDatabase>

namespace VX {

bool FontLoader::LoadFontFromFile(const QString& path)
{
    const QString& font_path = path;
    const int id = QFontDatabase::addApplicationFont(font_path);
    VXLOG_INFO("", font_path, id);
    return id != -1;
}

} // namespace VX
