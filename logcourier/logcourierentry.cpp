#include "logcourier/logcourierentry.h"

#include "base/appchannel.h"
#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/singleapplication.h"
#include "logcourier/clientsession.h"
#include "logcourier/courierlog.h"
#include "logcourier/uploader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <memory>

namespace VX {

namespace {

// Asks a running uploader to leave for this one; how long this one waits for it.
const QString kLeaveForPrefix = QStringLiteral("client ");
const int kTakeOverWaitMs = 10000;

const char* const kUsage =
    "Usage: logcourier [--help]\n"
    "\n"
    "Uploads the log files and crash reports that the classroom client queued in its upload\n"
    "store (the client starts it; it takes no arguments). It serves the client that runs when\n"
    "it starts and ends once that client has ended: each file not sent yet gets one last try,\n"
    "and what could not be sent stays queued for the next start. One runs per user session; a\n"
    "later client's uploader takes over from one left by an earlier client. Its own log is\n"
    "log_uploader/logcourier.txt in the client's data folder; it writes nothing to the terminal.\n"
    "\n"
    "  -h, --help  print this text and exit\n";

// The name under which an uploader says which client it serves: one per client process.
QString servingKey(const ClientSession& client)
{
    return LogUploaderInstanceKey + QStringLiteral("_serving_") + QString::number(client.pid());
}

// The uploader key is held by another uploader. When it serves this client, this one leaves;
// otherwise it serves an earlier client (with that client's addresses): it is asked to leave
// and this one takes the key. True when this process now holds the key.
bool takeOverFrom(SingleApplication*& single, const ClientSession& client)
{
    if (!client.isValid() || AppChannel::IsRunning(servingKey(client)))
        return false;
    if (!single->sendMessage(kLeaveForPrefix + QString::number(client.pid())))
        return false;
    const QDeadlineTimer deadline(kTakeOverWaitMs);
    while (!deadline.hasExpired()) {
        if (!AppChannel::IsRunning(LogUploaderInstanceKey)) {
            SingleApplication::destroyInstance();
            single = SingleApplication::createInstance(LogUploaderInstanceKey);
            if (!single->isRunning())
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace

int RunLogCourier(QCoreApplication& app)
{
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    Locale::GetInstance()->LoadFromFile(QStringLiteral(":/LogUploader/Resources/Locales/zh-CN.txt"));
    // The client's name: both programs find the same data folder.
    app.setApplicationName(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_APP_NAME_EN")));

    const ClientSession client = ClientSession::current(ClientProcessName);
    SingleApplication* single = SingleApplication::createInstance(LogUploaderInstanceKey);
    if (single->isRunning() && !takeOverFrom(single, client)) {
        SingleApplication::destroyInstance();
        return 0;
    }

    const QString dataDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log_uploader");
    CourierLog::open(dataDir);
    QLocalServer serving;
    if (client.isValid()) {
        const QString name = SingleApplication::serverName(servingKey(client));
        QLocalServer::removeServer(name);
        serving.setSocketOptions(QLocalServer::UserAccessOption);
        serving.listen(name);
    }
    {
        auto uploader = std::make_unique<Uploader>();
        uploader->setClient(client);
        VXLOG_INFO("logupdater.......................");
        QObject::connect(uploader.get(), &Uploader::readyToQuit, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        // A later client's uploader asks this one to leave: its addresses may be stale now.
        QObject::connect(single, &SingleApplication::messageAvailable, single, [&client](const QString& message) {
            if (!message.startsWith(kLeaveForPrefix))
                return;
            const qint64 newer = message.mid(kLeaveForPrefix.size()).toLongLong();
            if (newer == client.pid())
                return;
            VXLOG_INFO("another client's uploader takes over", newer);
            QCoreApplication::exit(0);
        });
        if (uploader->Init())
            app.exec();
    }
    serving.close();
    SingleApplication::destroyInstance();
    VXLOG_INFO("logcourier ends");
    CourierLog::close();
    return 0;
}

} // namespace VX
