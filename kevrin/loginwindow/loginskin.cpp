/*
 * Cuts a style sheet at its first PartEnd marker, leaving the marker itself out.
 */
#include "kevrin/loginwindow/loginskin.h"

namespace VX {

const QString LoginSkin::PartEnd = QStringLiteral("/* End of the login window's part");

QString LoginSkin::loginPart(const QString& sheet)
{
    const int end = sheet.indexOf(PartEnd);
    return end < 0 ? sheet : sheet.left(end);
}

} // namespace VX
