#pragma once

#include <QString>
#include <QStringList>

namespace VX {

// Process starts of the update cycle. A per-user installation needs no elevation here:
// both start the program detached as the current user, with no change of privileges.
// The program must be an absolute path to an executable file; no search path is used.
// True only when the program was really started.

// Starts the updater copy.
bool RunAsAdmin(const QString& file, const QStringList& arguments, const QString& directory);
// Starts the client again from the updater.
bool RunAsMediumIntegrity(const QString& program, const QStringList& arguments,
                          const QString& workingDir);

} // namespace VX
