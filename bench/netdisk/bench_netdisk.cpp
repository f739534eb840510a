// The cloud drive's hot paths, each beside a reference on the same input in the same run:
//   1. a 10,000-entry listing as a gzip body, inflated and read into FSCDResponse, then the
//      folder model's reset and sort, beside QJsonDocument::fromJson of the inflated bytes;
//   2. a 200 MB file sent through VX::FileSystemUploader (in a child process) to a loopback
//      file store that keeps nothing, beside the curl command streaming the same file to the
//      same endpoint:
//      MB/s and peak resident size of each sender;
//   3. the registration's MD5 of a 99 MiB file, beside the md5sum command.
// Times are medians of several runs.

#include "httpserver.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/http/httputil.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using VX::Test::HttpServer;

namespace {

constexpr int kEntries = 10000;
constexpr int kRuns = 7;
constexpr qint64 kUploadBytes = 200LL * 1000 * 1000;
constexpr qint64 kHashBytes = 99LL * 1024 * 1024;

double medianMs(const std::function<void()>& work, int runs = kRuns)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// 500 folders and 9,500 files of every type, with URLs that need encoding.
QByteArray listing()
{
    static const char* const suffixes[] = {"pdf", "pptx", "docx", "mp4", "mp3", "png", "html", "bs", "txt", "zip"};
    QJsonArray dirs;
    QJsonArray files;
    for (int i = 0; i < kEntries; ++i) {
        const QString n = QString::number(i);
        if (i < 500) {
            dirs.append(QJsonObject{{"dir", "/课件/文件夹 " + n + "/"}, {"create_time", 1600000000 + i * 37},
                                    {"public", i % 50 == 0}});
            continue;
        }
        const QString name = "第 " + n + " 课." + QLatin1String(suffixes[i % 10]);
        files.append(QJsonObject{{"fileurl", "https://files.example.com/netdisk/u/" + name},
                                 {"filepath", "/课件/" + name},
                                 {"transurl", i % 3 ? QString("https://files.example.com/trans/" + n + "/index.html") : QString()},
                                 {"trans_status", i % 5},
                                 {"create_time", 1600000000 + (i * 7919) % 90000000},
                                 {"file_size", (i * 104729) % 100000000},
                                 {"upload_status", 2},
                                 {"trans_result_code", 0},
                                 {"trans_zip_url", i % 4 ? QString() : QString("https://files.example.com/zip/" + n + ".zip")},
                                 {"public", false}});
    }
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", ""}, {"cd_dir", "/课件/"}, {"public", false},
                                     {"dirs", dirs}, {"files", files}})
        .toJson(QJsonDocument::Compact);
}

void benchListing()
{
    const QByteArray plain = listing();
    const QByteArray gzip = HttpServer::gzipCompress(plain);
    VX::FileSystemTableModel model;
    int sink = 0;
    QSharedPointer<VX::FSCDResponse> last;
    const double parseMs = medianMs([&] {
        auto record = QSharedPointer<VX::FSCDResponse>::create();
        VX::parseCDResponse(VX::gunzip(gzip), record.data());
        sink += record->files.size();
        last = record;
    });
    const double resetMs = medianMs([&] { model.slotCdReply(last); });
    // Each run sorts a fresh listing.
    std::vector<double> sorts;
    for (int i = 0; i < kRuns; ++i) {
        model.slotCdReply(last);
        QElapsedTimer timer;
        timer.start();
        model.sortItems();
        sorts.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(sorts.begin(), sorts.end());
    const double sortMs = sorts[sorts.size() / 2];
    const double plainMs = medianMs([&] { sink += QJsonDocument::fromJson(plain).isObject(); });
    std::printf("listing: %d entries, %.1f MiB of JSON, %.1f MiB as gzip, %d rows\n", kEntries,
                plain.size() / 1048576.0, gzip.size() / 1048576.0, model.rowCount());
    std::printf("  inflate + read     %8.2f ms\n", parseMs);
    std::printf("  model reset        %8.2f ms\n", resetMs);
    std::printf("  sort               %8.2f ms\n", sortMs);
    std::printf("  total              %8.2f ms\n", parseMs + resetMs + sortMs);
    std::printf("  QJsonDocument      %8.2f ms (inflated bytes)\n", plainMs);
    std::printf("  ratio total/plain  %.2f\n", plainMs > 0 ? (parseMs + resetMs + sortMs) / plainMs : 0.0);
    if (sink == 0)
        std::printf("  (nothing read)\n");
}

bool writeFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 seed = 12345;
    for (qint64 done = 0; done < bytes; done += block.size()) {
        for (int i = 0; i < block.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            block[i] = char(seed >> 24);
        }
        const qint64 part = std::min<qint64>(block.size(), bytes - done);
        if (file.write(block.constData(), part) != part)
            return false;
    }
    return true;
}

// The peak resident size of a running process, in KiB; -1 once it has gone. The figure is
// that of the program it runs now, whatever the process held before its exec.
long peakKbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs a program to its end; false when it failed. Its peak resident size (KiB) goes to
// *peakKb, its first output line to *line.
bool runChild(const QStringList& arguments, long* peakKb, QByteArray* line)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    int exec[2];
    if (pipe(out) != 0 || pipe2(exec, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        close(exec[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(exec[1]);
    // Closed by the exec: from then on the figures are the program's own.
    char ignored = 0;
    while (read(exec[0], &ignored, 1) > 0) {
    }
    close(exec[0]);
    // The peak only grows: the last reading before the end is the figure.
    int status = 0;
    *peakKb = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        *peakKb = std::max(*peakKb, peakKbOf(child));
        usleep(2000);
    }
    QByteArray output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, int(got));
    close(out[0]);
    *line = output.split('\n').value(0).trimmed();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child: one upload through the client's uploader; prints the seconds from the call to
// the library's 100.
int uploadChild(const QString& path, const QString& md5)
{
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);
    VX::UserConfig::CreateInstance(QStringLiteral("13900000009"));
    VX::UserConfig::GetInstance()->SetUid(4000000009u);
    VX::FileSystemUploader* uploader = VX::FileSystemUploader::instance();
    if (!uploader)
        return 2;
    VX::UploadFileInfoItem item(path, QStringLiteral("/bench/big.bin"));
    item.md5 = md5;
    item.size = QFileInfo(path).size();
    QEventLoop loop;
    int end = 0;
    QObject::connect(uploader, &VX::FileSystemUploader::signal_fileUploadProgress, &loop, [&](const QString&, int value) {
        if (value == 100 || value < 0) {
            end = value;
            loop.quit();
        }
    });
    QElapsedTimer timer;
    timer.start();
    if (!uploader->uploadFile("4000000009", &item))
        return 3;
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    VX::FileSystemUploader::release();
    if (end != 100)
        return 4;
    std::printf("%.3f\n", seconds);
    return 0;
}

// A loopback file store for the upload library: answers its four requests and counts the
// bytes of the file body without keeping them, so only the sender's memory shows. One
// connection at a time, keep-alive, on a thread of its own.
class FileStoreSink {
public:
    FileStoreSink(qint64 size, const QString& md5) : m_size(size), m_md5(md5.toLatin1()) {}
    ~FileStoreSink()
    {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    quint16 port() const { return m_port; }
    qint64 received() const { return m_received; }

private:
    void run()
    {
        while (!m_stop) {
            const int connection = ::accept(m_listen, nullptr, nullptr);
            if (connection < 0)
                return;
            serve(connection);
            ::close(connection);
        }
    }

    void serve(int connection)
    {
        std::vector<char> buffer(1 << 20);
        QByteArray head;
        for (;;) {
            // The head of one request.
            int end = -1;
            while ((end = head.indexOf("\r\n\r\n")) < 0) {
                const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    return;
                head.append(buffer.data(), int(got));
            }
            const QByteArray request = head.left(end);
            qint64 remaining = 0;
            for (const QByteArray& line : request.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    remaining = line.mid(15).trimmed().toLongLong();
            }
            // What came with the head counts towards the body.
            const qint64 already = std::min<qint64>(head.size() - end - 4, remaining);
            head.remove(0, end + 4 + int(already));
            remaining -= already;
            m_received += already;
            while (remaining > 0) {
                const ssize_t got = ::recv(connection, buffer.data(), size_t(std::min<qint64>(remaining, buffer.size())), 0);
                if (got <= 0)
                    return;
                remaining -= got;
                m_received += got;
            }
            const QByteArray path = request.split(' ').value(1);
            QByteArray body = "{\"code\":0}";
            if (path == "/filesys/ask_auth")
                body = "{\"code\":0,\"token\":\"t\"}";
            else if (path == "/filesys/try_upload")
                body = "{\"code\":0,\"exists\":false}";
            else if (path == "/filesys/fetch_meta")
                body = "{\"code\":0,\"size\":" + QByteArray::number(m_size) + ",\"md5\":\"" + m_md5 + "\"}";
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            if (::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) != answer.size())
                return;
        }
    }

    qint64 m_size;
    QByteArray m_md5;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_received{0};
    std::thread m_thread;
};

void benchUpload(const QString& self, const QString& folder)
{
    const QString path = folder + QStringLiteral("/big.bin");
    if (!writeFile(path, kUploadBytes)) {
        std::printf("upload: cannot write the file\n");
        return;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    const QString md5 = QString::fromLatin1(hash.result().toHex());

    FileStoreSink store(kUploadBytes, md5);
    if (!store.start()) {
        std::printf("upload: no loopback file store\n");
        return;
    }
    qputenv("VX_SERVER_OVERRIDE", QByteArray("127.0.0.1:") + QByteArray::number(store.port()));
    const double mb = kUploadBytes / 1e6;

    std::vector<double> uploaderRates;
    long uploaderKb = 0;
    for (int i = 0; i < 3; ++i) {
        QByteArray line;
        long peak = 0;
        if (!runChild({self, QStringLiteral("--upload"), path, md5}, &peak, &line)) {
            std::printf("upload: the uploader failed (%s)\n", line.constData());
            return;
        }
        uploaderRates.push_back(mb / line.toDouble());
        uploaderKb = std::max(uploaderKb, peak);
    }
    std::vector<double> curlRates;
    long curlKb = 0;
    for (int i = 0; i < 3; ++i) {
        long peak = 0;
        QByteArray line;
        // curl's own transfer time, like the uploader's figure without the program's start.
        if (!runChild({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("-X"), QStringLiteral("POST"),
                       QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                       QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"), path,
                       QStringLiteral("http://127.0.0.1:%1/upload").arg(store.port())},
                      &peak, &line)) {
            std::printf("upload: curl failed\n");
            return;
        }
        const double ms = line.toDouble() * 1000.0;
        curlRates.push_back(mb / (ms / 1000.0));
        curlKb = std::max(curlKb, peak);
    }
    std::sort(uploaderRates.begin(), uploaderRates.end());
    std::sort(curlRates.begin(), curlRates.end());
    const double uploader = uploaderRates[1];
    const double curl = curlRates[1];
    std::printf("upload: %.0f MB file to a loopback file store\n", mb);
    std::printf("  FileSystemUploader %8.1f MB/s  peak %ld KiB (the whole client-side process)\n", uploader, uploaderKb);
    std::printf("  curl -T            %8.1f MB/s  peak %ld KiB\n", curl, curlKb);
    std::printf("  ratio uploader/curl %.2f (rate)\n", curl > 0 ? uploader / curl : 0.0);
    std::printf("  bytes at the store %lld (six files and the small requests)\n", store.received());
}

void benchDigest(const QString& folder)
{
    const QString path = folder + QStringLiteral("/hash.bin");
    if (!writeFile(path, kHashBytes)) {
        std::printf("md5: cannot write the file\n");
        return;
    }
    QString digest;
    const double ours = medianMs([&] { digest = VX::FileSystemUploadTableModel::digestFile(path).md5; }, 5);
    std::vector<double> times;
    QByteArray line;
    for (int i = 0; i < 5; ++i) {
        long peak = 0;
        QElapsedTimer timer;
        timer.start();
        runChild({QStringLiteral("md5sum"), path}, &peak, &line);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const bool same = line.startsWith(digest.toLatin1());
    std::printf("md5: 99 MiB file (in the page cache)%s\n", same ? "" : ", DIGESTS DIFFER");
    std::printf("  registration MD5   %8.2f ms\n", ours);
    std::printf("  md5sum             %8.2f ms (a process)\n", times[2]);
    std::printf("  ratio ours/md5sum  %.2f\n", times[2] > 0 ? ours / times[2] : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--upload") {
        QCoreApplication app(argc, argv);
        return uploadChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);
    VX::TimeCalibrator::instance()->setUtc8Available(true);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    // The uploader's child signs in: its user folders go to the temporary folder.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, folder.path().toLocal8Bit());
    benchListing();
    benchDigest(folder.path());
    benchUpload(QCoreApplication::applicationFilePath(), folder.path());
    return 0;
}
