// Downloads one courseware package into the signed-in user's cache and kills itself with
// SIGKILL as soon as the unpacking has written its first entry, before the package could
// take its cache path. Prints "killed mid-unpack" just before.
//
// Arguments: account url. The folders come from the environment of the test.

#include "kevrin/coursewarecache/coursecompressedcachetask.h"
#include "kevrin/coursewarecache/coursewarecachetaskfactory.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <thread>

namespace {

bool hasEntry(const QByteArray& dir)
{
    DIR* handle = ::opendir(dir.constData());
    if (!handle)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(handle)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    ::closedir(handle);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    QStandardPaths::setTestModeEnabled(true);
    if (argc < 3 || !VX::UserConfig::CreateInstance(QString::fromUtf8(argv[1])))
        return 2;
    VX::GlobalNetworkManager::instance()->startThread();

    const auto task = VX::CoursewareCacheTaskFactory::createSharedTask(
        VX::CoursewareCacheInfo(QStringLiteral("deck.zip"), QString::fromUtf8(argv[2])));
    auto* package = qobject_cast<VX::CourseCompressedCacheTask*>(task.data());
    if (!package)
        return 2;
    const QByteArray unpackDir = QFile::encodeName(package->uncompressDir());

    // Watches from a thread of its own: the rename into the cache path runs on this one.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            if (hasEntry(unpackDir)) {
                std::printf("killed mid-unpack\n");
                std::fflush(stdout);
                std::raise(SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int result = 1;
    QObject::connect(package, &VX::DownloadTask::finished, [&] {
        std::printf("finished\n");
        QCoreApplication::quit();
    });
    QObject::connect(package, &VX::DownloadTask::taskNetError, [&] {
        std::printf("failed\n");
        QCoreApplication::quit();
    });
    package->start();
    app.exec();
    done = true;
    watcher.join();
    VX::GlobalNetworkManager::instance()->exitThread();
    return result;
}
