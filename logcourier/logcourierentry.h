#pragma once

class QCoreApplication;

namespace VX {

// The log uploader program: one instance per user session ("classroom_uploader"), serving the
// client that runs when it starts; the uploader's loop until that client is gone and each file
// had its last try, until "app_exit", or until a later client's uploader takes over. Its lines
// go to its own log file. "--help" prints the usage. Always 0.
int RunLogCourier(QCoreApplication& app);

} // namespace VX
