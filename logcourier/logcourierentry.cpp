#include "logcourier/logcourierentry.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/singleapplication.h"
#include "logcourier/uploader.h"

#include <QCoreApplication>

#include <memory>

namespace VX {

int RunLogCourier(QCoreApplication& app)
{
    setLogSink(&qtMessageSink);
    SingleApplication* single = SingleApplication::createInstance(LogUploaderInstanceKey);
    if (!single->isRunning()) {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/LogUploader/Resources/Locales/zh-CN.txt"));
        // The client's name: both programs find the same data folder.
        app.setApplicationName(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_APP_NAME_EN")));
        auto uploader = std::make_unique<Uploader>();
        VXLOG_INFO("logupdater.......................");
        QObject::connect(uploader.get(), &Uploader::readyToQuit, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        if (uploader->Init())
            app.exec();
    }
    SingleApplication::destroyInstance();
    return 0;
}

} // namespace VX
