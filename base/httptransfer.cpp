/*
 * Streams one network reply to a file on disk and reports the outcome by signal. httpDownload
 * checks the URL, derives the target path and starts the request; after that the reply's signals
 * drive the work. Redirects are judged hop by hop, httpReadyRead opens the file when the first
 * data arrives and appends to it, and httpReadFinish decides between success and failure. Both
 * endings set m_ended before they emit, so whatever the reply still reports afterwards is ignored.
 * An object serves one download, because m_started is not reset.
 */
#include "base/httptransfer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace VX {

namespace {

constexpr qint64 kReadPiece = 1024;

} // namespace

CHttpTransfer::CHttpTransfer(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager)
{
}

CHttpTransfer::~CHttpTransfer()
{
    // The signals are cut before abort(), which would otherwise emit finished and run
    // httpReadFinish on an object that is being destroyed.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        delete m_reply.data();
    }
    // A transfer cut short leaves no partial file behind.
    if (!m_ended)
        discardFile();
    delete m_pFile;
    // An own manager is also a child of this object; deleting it here takes it out of the child
    // list, so QObject does not delete it again.
    if (m_ownsManager)
        delete m_manager;
}

bool CHttpTransfer::IsAcceptableUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QString CHttpTransfer::localFileName(const QUrl& url)
{
    // Split on the encoded path, so an encoded "/" stays inside the name.
    const QString path = url.path(QUrl::FullyEncoded);
    // With no slash, lastIndexOf gives -1 and the whole path is taken; a path ending in a slash
    // gives an empty name. For .../files/a%2Fb.zip the segment is "a%2Fb.zip", decoded to
    // "a/b.zip" and returned as "a_b.zip".
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    for (QChar& c : name) {
        const ushort code = c.unicode();
        if (code == '/' || code == '\\' || code < 0x20 || code == 0x7F)
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

bool CHttpTransfer::httpDownload(const QString& url, const QString& saveDir)
{
    qDebug() << "start httpDownload url:" << url << " filepath:" << saveDir;
    if (m_started) {
        qCritical() << "httpDownload refused, one download per transfer";
        return false;
    }
    const QUrl target(url);
    if (!IsAcceptableUrl(target)) {
        qCritical() << "httpDownload refused, neither https nor loopback http:" << url;
        return false;
    }
    const QString fileName = localFileName(target);
    if (fileName.isEmpty())
        return false;
    // Set only after the URL and the file name have passed, so a refused URL does not use up the
    // object.
    m_started = true;

    QNetworkRequest request(target);
    // Every redirect is checked in httpRedirected.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    if (QSslSocket::supportsSsl()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    m_currentUrl = target;
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_ownsManager = true;
    }
    QDir().mkpath(saveDir);
    m_filePath = QDir(saveDir).filePath(fileName);
    m_buffer.clear();
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &CHttpTransfer::httpReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CHttpTransfer::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &CHttpTransfer::httpReadFinish);
    connect(m_reply, &QNetworkReply::redirected, this, &CHttpTransfer::httpRedirected);
    return true;
}

void CHttpTransfer::abort()
{
    // The reply then finishes with a cancel error, so httpReadFinish goes through fail: the
    // partial file is removed and the caller gets sig_downloadFailed.
    if (m_reply)
        m_reply->abort();
}

void CHttpTransfer::httpRedirected(const QUrl& url)
{
    if (m_ended || !m_reply)
        return;
    // The target may be relative, so it is resolved against the current hop. A step from https to
    // http is refused even towards a loopback host, which would be acceptable as a first URL.
    const QUrl next = m_currentUrl.resolved(url);
    const bool downgrade = m_currentUrl.scheme().toLower() == QLatin1String("https")
        && next.scheme().toLower() != QLatin1String("https");
    if (downgrade || !IsAcceptableUrl(next)) {
        const int code = int(QNetworkReply::InsecureRedirectError);
        fail(code, QStringLiteral("httpReadFinish err : ") + QString::number(code));
        return;
    }
    // Updated before the reply is let go on, so that the next hop is judged against this one.
    // Under the user-verified policy the reply waits for redirectAllowed.
    m_currentUrl = next;
    emit m_reply->redirectAllowed();
}

bool CHttpTransfer::openFile()
{
    m_pFile = new QFile(m_filePath);
    if (m_pFile->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    fail(FileErrorCode, QStringLiteral("m_pFile->open() err : ") + QString::number(m_pFile->error()));
    return false;
}

void CHttpTransfer::httpReadyRead()
{
    if (m_ended || !m_reply)
        return;
    // The body of an error answer is not the file.
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
        m_reply->readAll();
        return;
    }
    if (!m_pFile) {
        qDebug() << "first httpReadyRead ready then write file.";
        if (!openFile())
            return;
    }
    char piece[kReadPiece];
    while (m_reply->bytesAvailable() > 0) {
        const qint64 count = m_reply->read(piece, kReadPiece);
        if (count <= 0)
            break;
        // A short write counts as failure. fail clears m_reply, so the loop must be left at once.
        if (m_pFile->write(piece, count) != count) {
            fail(FileErrorCode,
                 QStringLiteral("m_pFile->write() err : ") + QString::number(m_pFile->error()));
            return;
        }
        m_written += count;
    }
    // Every piece counts: the framework's progress signal is throttled.
    if (m_written > m_received) {
        m_received = m_written;
        emit sig_downloadBytes(m_written);
    }
}

void CHttpTransfer::httpReplayError(QNetworkReply::NetworkError err)
{
    fail(int(err), QStringLiteral("httpReplayError err:") + QString::number(int(err)));
}

void CHttpTransfer::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (m_ended)
        return;
    // Qt reports an unknown length as -1, and then no percentage is sent. With 512 of 2048 bytes
    // the result is 51200 / 2048 = 25.
    if (bytesTotal > 0) {
        const int percent = int(bytesReceived * 100 / bytesTotal);
        emit sig_downloadPro(percent);
        qDebug() << m_filePath << " downprogress:" << percent << "%";
    } else {
        qCritical() << "downloadProgress bytesTotal == 0.";
    }
}

void CHttpTransfer::httpReadFinish()
{
    if (m_ended || !m_reply)
        return;
    qDebug() << "httpReadFinish finish .";
    if (m_reply->error() != QNetworkReply::NoError) {
        const int code = int(m_reply->error());
        fail(code, QStringLiteral("httpReadFinish err : ") + QString::number(code));
        return;
    }
    // Whatever is still buffered, then the file itself: an empty body gives an empty file.
    httpReadyRead();
    // The last read may have failed to open or write the file; fail has then already reported it
    // and cleared m_reply.
    if (m_ended)
        return;
    // A connection closed early may still end without an error: the length tells.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A header of 1000 with 600 bytes written is a failure. Under a Content-Encoding the header
    // counts the encoded bytes, while Qt may hand over decoded ones, so the two are not compared.
    if (length.isValid() && !m_reply->hasRawHeader("Content-Encoding")
        && length.toLongLong() != m_written) {
        const int code = int(QNetworkReply::RemoteHostClosedError);
        fail(code, QStringLiteral("httpReadFinish err : ") + QString::number(code));
        return;
    }
    if (!m_pFile && !openFile())
        return;
    // QFile buffers its writes, so a full disk may show only here; success must not be announced
    // before this has passed.
    if (!m_pFile->flush()) {
        fail(FileErrorCode,
             QStringLiteral("m_pFile->flush() err : ") + QString::number(m_pFile->error()));
        return;
    }
    m_pFile->close();
    m_ended = true;
    disconnect(m_reply, nullptr, this, nullptr);
    // This slot runs inside the reply's own signal, so the reply is deleted later, from the event
    // loop.
    m_reply->deleteLater();
    m_reply = nullptr;
    emit sig_downloadSucc(m_filePath);
}

void CHttpTransfer::fail(int code, const QString& message)
{
    if (m_ended)
        return;
    // Set first, so that neither a late signal nor a second call can report another ending.
    m_ended = true;
    qCritical().noquote() << message;
    discardFile();
    if (m_reply) {
        // Nothing more from this reply; abort() would report its end again.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit sig_downloadFailed(code, message);
}

void CHttpTransfer::discardFile()
{
    if (!m_pFile)
        return;
    // Asked before close(), which clears it. When open() failed, nothing was written by this
    // object, and a file already at that path is left alone.
    const bool opened = m_pFile->isOpen();
    m_pFile->close();
    if (opened)
        m_pFile->remove();
}

} // namespace VX
