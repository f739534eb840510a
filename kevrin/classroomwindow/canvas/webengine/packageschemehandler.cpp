/*
 * Gives each folder a host name derived from its path and answers requests for that host with the
 * folder's files. indexUrl fills the host table that filePathFor reads for requestStarted, so a
 * folder must go through indexUrl before its pages can load.
 */
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"

#include "base/logfront.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace VX {

const QByteArray PackageSchemeHandler::kScheme = QByteArrayLiteral("vxpkg");

void PackageSchemeHandler::registerScheme()
{
    // For an unknown name Qt returns a default scheme with an empty name, so the first call goes
    // on to register and a repeated one stops here.
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme)
        return;
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax has neither port nor user part, so scheme and host alone form the origin and two
    // folders get different ones.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so pages get the features of an https origin; no local access, so file: and
    // qrc: stay closed to them.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PackageSchemeHandler* PackageSchemeHandler::instance()
{
    static QPointer<PackageSchemeHandler> handler;
    if (!handler) {
        handler = new PackageSchemeHandler(QCoreApplication::instance());
        QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, handler);
    }
    return handler;
}

PackageSchemeHandler::PackageSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl PackageSchemeHandler::indexUrl(const QString& folder)
{
    // Resolving links and relative parts first gives two spellings of one folder the same host. A
    // missing folder yields an empty root, which is not stored, so its address is refused later.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString host = QString::fromLatin1(
        QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    if (!root.isEmpty())
        m_folders.insert(host, root);
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(host);
    url.setPath(QStringLiteral("/index.html"));
    return url;
}

QString PackageSchemeHandler::filePathFor(const QUrl& url) const
{
    const QString root = m_folders.value(url.host());
    if (root.isEmpty())
        return QString();
    // Decoded before the checks, so that %2e%2e is seen as two dots.
    const QString path = url.path(QUrl::FullyDecoded);
    const QStringList parts = path.split(QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')) || parts.contains(QStringLiteral("..")) || path.contains(QLatin1Char('\\'))
        || path.contains(QStringLiteral("//")))
        return QString();
    // Links leaving the folder are refused too: the file itself must lie inside it.
    const QString file = QFileInfo(root + path).canonicalFilePath();
    // The added slash matters: with the root /a/pkg, the file /a/pkg2/x would pass a bare prefix
    // test.
    if (file.isEmpty() || !file.startsWith(root + QLatin1Char('/')) || !QFileInfo(file).isFile())
        return QString();
    return file;
}

void PackageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString path = filePathFor(job->requestUrl());
    if (path.isEmpty()) {
        VXLOG_INFO(QStringLiteral("package request refused: url=%1").arg(job->requestUrl().toString()));
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The job reads the file after this method returns, so the file must live as long as the job.
    connect(job, &QObject::destroyed, file, &QObject::deleteLater);
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
}

} // namespace VX
