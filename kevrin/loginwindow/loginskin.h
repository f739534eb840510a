#pragma once

#include <QString>

namespace VX {

// The skin style sheet's first part holds the rules every window shares and the login window's
// own; the rest serves the windows after sign-in. The client sets only the first part before
// the login window's first frame, so that frame does not wait for the whole sheet's parse.
class LoginSkin {
public:
    // The comment that ends the first part in the skin.
    static const QString PartEnd;

    // The sheet up to the end of the first part; the whole sheet when it has no such end.
    static QString loginPart(const QString& sheet);
};

} // namespace VX
