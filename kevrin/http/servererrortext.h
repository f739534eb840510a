#pragma once

#include <QString>

namespace VX {

// The UI text for a refused API request: the server's own message for codes above 58,
// else the code's text, else the unknown-error text, ":" and the code.
QString serverErrorText(int code, const QString& serverMessage);
// The UI text for a result code of the room-connect call.
QString roomErrorText(int code);

} // namespace VX
