#pragma once

class QCoreApplication;

namespace VX {

// The log uploader program: one instance per user ("classroom_uploader"), the uploader's
// loop until the client is gone and the store is empty, or until "app_exit". Always 0.
int RunLogCourier(QCoreApplication& app);

} // namespace VX
