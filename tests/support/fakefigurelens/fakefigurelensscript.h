#pragma once

// The fake recogniser's script as a test reaches it: through the library a recogniser of the
// client has loaded from `folder`. Null when that library exports no script.

#include "fakefigurelens.h"

#include <QLibrary>
#include <QString>

inline FakeRecognizerControl* fakeRecognizerScript(const QString& folder)
{
    QLibrary library(folder + QStringLiteral("/figurelens"));
    auto function = reinterpret_cast<FakeRecognizerControlFunction>(library.resolve(kFakeRecognizerControlSymbol));
    FakeRecognizerControl* control = function ? function() : nullptr;
    // The test's own handle goes again at once: the recogniser's keeps the library loaded.
    library.unload();
    return control;
}
