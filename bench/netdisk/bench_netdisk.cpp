// The cloud drive's hot paths, each beside a reference on the same input in the same run:
//   1. a 10,000-entry listing as a gzip body, inflated and read into FSCDResponse, then the
//      folder model's reset and sort, beside QJsonDocument::fromJson of the inflated bytes;
//      and the part of it left on the GUI thread: the longest single event the GUI thread
//      handles from the parsed reply's arrival until the drive's table view shows the
//      whole sorted listing;
//   2. a 200 MB file sent through VX::FileSystemUploader (in a child process) to the local
//      service on loopback, beside the curl command streaming the same file to the same
//      endpoint with an upload token of its own:
//      MB/s and peak resident size of each sender;
//   3. the registration's MD5 of a 99 MiB file, beside the md5sum command.
// Each pair is timed alternately in rounds; ratios are medians of the rounds' ratios. The
// listing's ratio is judged against its goal (bench/goal.h); the upload and the digest are
// figures without a goal. A side that did not do its work (a listing not wholly in the model,
// a failed child run, an upload that did not end at 100 %, a digest that differs) gives no
// figure, and the program ends non-zero. Every listing round reads a listing of its own (its
// values depend on the round); each field of every entry our reading gave, and each row of
// the model, is compared with what QJsonDocument read from the same bytes, and the first
// difference is named.

#include "../childrun.h"
#include "../goal.h"
#include "../rounds.h"
#include "httpserver.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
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
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using VX::Test::HttpServer;

namespace {

constexpr int kEntries = 10000;
constexpr int kRuns = 7;
constexpr int kListingRounds = 15;
constexpr double kListingGoal = 2.0;
constexpr int kTransferRounds = 3;
constexpr int kDigestRounds = 5;
constexpr qint64 kUploadBytes = 200LL * 1000 * 1000;
constexpr qint64 kHashBytes = 99LL * 1024 * 1024;
constexpr quint32 kDemoUid = 10001;

// Times every event the GUI thread dispatches from its event loop (nested sends count with
// their outer event).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        longestNs = std::max(longestNs, timer.nsecsElapsed());
        ++events;
        return done;
    }

    qint64 longestNs = 0;
    int events = 0;

private:
    int m_depth = 0;
};

// 500 folders and 9,500 files of every type, with URLs that need encoding; the values depend
// on the round.
QByteArray listing(int round = 0)
{
    static const char* const suffixes[] = {"pdf", "pptx", "docx", "mp4", "mp3", "png", "html", "bs", "txt", "zip"};
    QJsonArray dirs;
    QJsonArray files;
    for (int i = 0; i < kEntries; ++i) {
        const QString n = QString::number(i) + (round > 0 ? "-" + QString::number(round) : QString());
        const int k = i + round * 3;
        if (i < 500) {
            dirs.append(QJsonObject{{"dir", "/课件/文件夹 " + n + "/"}, {"create_time", 1600000000 + k * 37},
                                    {"public", k % 50 == 0}});
            continue;
        }
        const QString name = "第 " + n + " 课." + QLatin1String(suffixes[i % 10]);
        files.append(QJsonObject{{"fileurl", "https://files.example.com/netdisk/u/" + name},
                                 {"filepath", "/课件/" + name},
                                 {"transurl", k % 3 ? QString("https://files.example.com/trans/" + n + "/index.html") : QString()},
                                 {"trans_status", k % 5},
                                 {"create_time", 1600000000 + (k * 7919) % 90000000},
                                 {"file_size", (k * 104729) % 100000000},
                                 {"upload_status", 1 + k % 3},
                                 {"trans_result_code", k % 7},
                                 {"trans_zip_url", k % 4 ? QString() : QString("https://files.example.com/zip/" + n + ".zip")},
                                 {"public", k % 11 == 0}});
    }
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", ""}, {"cd_dir", "/课件/"}, {"public", false},
                                     {"dirs", dirs}, {"files", files}})
        .toJson(QJsonDocument::Compact);
}

// A file URL as the client keeps it: every byte of its path after the host that is not a
// letter, digit, "-._~" or "/" written as %XX (the listing's names hold blanks and Chinese).
QString pathEncoded(const QString& url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    const int path = scheme < 0 ? -1 : url.indexOf(QLatin1Char('/'), scheme + 3);
    if (path < 0)
        return url;
    QString out = url.left(path);
    for (const char byte : url.mid(path).toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/')
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// Empty when every field of every entry of `record` (our reading) and every row of `model`
// hold what `document` (QJsonDocument's reading of the same bytes) holds; else the first
// difference.
std::string compareListing(const VX::FSCDResponse& record, const VX::FileSystemTableModel& model,
                           const QJsonDocument& document)
{
    const QJsonObject top = document.object();
    const QJsonArray dirs = top.value(QLatin1String("dirs")).toArray();
    const QJsonArray files = top.value(QLatin1String("files")).toArray();
    const auto number = [](const QJsonObject& o, const char* key) { return qint64(o.value(QLatin1String(key)).toDouble()); };
    const auto text = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    const auto flag = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toBool(); };
    const auto url = [](const QJsonObject& o, const char* key) { return pathEncoded(o.value(QLatin1String(key)).toString()); };
    if (record.code != number(top, "code") || record.cd_dir != text(top, "cd_dir") || record.is_public != flag(top, "public"))
        return "the listing's code, cd_dir or public";
    if (record.dirs.size() != dirs.size() || record.files.size() != files.size())
        return std::to_string(record.dirs.size()) + " folders and " + std::to_string(record.files.size())
            + " files read of " + std::to_string(dirs.size()) + " and " + std::to_string(files.size());
    // Each entry by its path, for the model's rows.
    QHash<QString, QJsonObject> byPath;
    for (int i = 0; i < dirs.size(); ++i) {
        const QJsonObject d = dirs.at(i).toObject();
        const VX::FSDirResponse& r = record.dirs.at(i);
        if (r.dir != text(d, "dir") || r.create_time != number(d, "create_time") || r.is_public != flag(d, "public"))
            return "folder " + std::to_string(i) + " (" + text(d, "dir").toStdString() + ")";
        byPath.insert(text(d, "dir"), d);
    }
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject f = files.at(i).toObject();
        const VX::FSFileResponse& r = record.files.at(i);
        const std::vector<std::pair<const char*, bool>> fields = {
            {"fileurl", r.fileurl == url(f, "fileurl")},
            {"filepath", r.filepath == text(f, "filepath")},
            {"transurl", r.transurl == url(f, "transurl")},
            {"trans_status", r.trans_status == number(f, "trans_status")},
            {"create_time", r.create_time == number(f, "create_time")},
            {"file_size", r.file_size == number(f, "file_size")},
            {"upload_status", r.upload_status == number(f, "upload_status")},
            {"trans_result_code", r.trans_result_code == number(f, "trans_result_code")},
            {"trans_zip_url", r.trans_zip_url == url(f, "trans_zip_url")},
            {"public", r.is_public == flag(f, "public")},
        };
        for (const auto& field : fields) {
            if (!field.second)
                return "file " + std::to_string(i) + " (" + text(f, "filepath").toStdString() + "), field " + field.first;
        }
        byPath.insert(text(f, "filepath"), f);
    }
    if (model.rowCount() != byPath.size())
        return "the model has " + std::to_string(model.rowCount()) + " rows of " + std::to_string(byPath.size());
    QSet<QString> seen;
    for (int row = 0; row < model.rowCount(); ++row) {
        const VX::FileItem* item = model.itemAt(row);
        if (!item || !byPath.contains(item->path) || seen.contains(item->path))
            return "the model's row " + std::to_string(row) + " ("
                + (item ? item->path.toStdString() : std::string("none")) + ") is not an entry of the listing, or twice";
        seen.insert(item->path);
        const QJsonObject e = byPath.value(item->path);
        if (e.contains(QLatin1String("dir")))
            continue;
        if (item->url != url(e, "fileurl") || item->transUrl != url(e, "transurl")
            || item->transZipUrl != url(e, "trans_zip_url") || item->transStatus != number(e, "trans_status")
            || item->uploadStatus != number(e, "upload_status")
            || item->transResultCode != number(e, "trans_result_code"))
            return "the model's row " + std::to_string(row) + " (" + item->path.toStdString() + ")";
    }
    return std::string();
}

// The parsed reply handed to the model as the helper hands it over (a queued call), with the
// drive's own table view on the model, shown; events run until the view has painted the
// whole sorted listing and the loop has been idle for a while.
void benchGuiBlock(const QSharedPointer<VX::FSCDResponse>& record, BenchGoal::Verdicts& goals)
{
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    qRegisterMetaType<QSharedPointer<VX::FSCDResponse>>();
    std::vector<double> longest;
    std::vector<double> whole;
    bool sorted = true;
    int rows = 0;
    for (int i = 0; i < kRuns; ++i) {
        VX::FileSystemTableModel model;
        VX::FileSystemTableView view;
        view.setModel(&model);
        view.resize(1100, 640);
        view.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app->longestNs = 0;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(&model, "slotCdReply", Qt::QueuedConnection,
                                  Q_ARG(QSharedPointer<VX::FSCDResponse>, record));
        qint64 fullNs = 0;
        qint64 quietSince = 0;
        int events = app->events;
        // Done once every row is in and nothing ran for 100 ms (or 3 s after that).
        while (timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = timer.nsecsElapsed();
            if (fullNs == 0 && model.rowCount() == record->dirs.size() + record->files.size())
                fullNs = now;
            if (app->events != events) {
                events = app->events;
                quietSince = now;
            }
            if (fullNs > 0 && (now - quietSince > 100000000LL || now - fullNs > 3000000000LL))
                break;
        }
        rows = model.rowCount();
        for (int row = 1; row < rows; ++row)
            sorted = sorted && !model.itemAt(row)->lessThan(*model.itemAt(row - 1));
        longest.push_back(app->longestNs / 1e6);
        whole.push_back(fullNs / 1e6);
    }
    std::sort(longest.begin(), longest.end());
    std::sort(whole.begin(), whole.end());
    std::printf("  GUI thread longest %8.2f ms (one event, reply to the drive's table view; median of %d, worst "
                "%.2f ms; %d rows%s, all in after %.0f ms)\n",
                longest[longest.size() / 2], kRuns, longest.back(), rows, sorted ? ", sorted" : ", NOT SORTED",
                whole[whole.size() / 2]);
    const int entries = record ? record->dirs.size() + record->files.size() : 0;
    if (!sorted || rows != kEntries || entries != kEntries)
        goals.figureMissing("GUI thread longest event, reply to the drive's table view",
                            "the view's model has " + std::to_string(rows) + " of " + std::to_string(kEntries) + " rows"
                                + (sorted ? "" : ", not sorted"));
}

// The model takes a large answer over several event-loop turns.
void take(VX::FileSystemTableModel& model, const QSharedPointer<VX::FSCDResponse>& record)
{
    model.slotCdReply(record);
    while (model.isTakingListing())
        QCoreApplication::processEvents();
}

void benchListing(BenchGoal::Verdicts& goals)
{
    // A listing of its own for each round; both sides get the same ones.
    std::vector<QByteArray> plains;
    std::vector<QByteArray> gzips;
    for (int round = 0; round <= kListingRounds; ++round) {
        plains.push_back(listing(round + 1));
        gzips.push_back(HttpServer::gzipCompress(plains.back()));
    }
    const QByteArray& plain = plains.front();
    const QByteArray& gzip = gzips.front();
    int ourRound = 0;
    int plainRound = 0;
    std::string difference;
    VX::FileSystemTableModel model;
    int sink = 0;
    QSharedPointer<VX::FSCDResponse> last;
    std::vector<double> parses, resets, sorts;
    int incomplete = 0; // rounds whose model did not hold the whole listing
    int unparsed = 0;   // rounds whose plain parse gave no document
    // Each round reads, takes and sorts a fresh listing, and parses the same bytes plainly.
    const auto ours = [&] {
        const size_t round = size_t(ourRound++) % plains.size();
        QElapsedTimer timer;
        timer.start();
        auto record = QSharedPointer<VX::FSCDResponse>::create();
        VX::parseCDResponse(VX::gunzip(gzips[round]), record.data());
        sink += record->files.size();
        last = record;
        const qint64 parsed = timer.nsecsElapsed();
        take(model, last);
        const qint64 taken = timer.nsecsElapsed();
        model.sortItems();
        const qint64 sorted = timer.nsecsElapsed();
        if (model.rowCount() != kEntries) {
            ++incomplete;
            return 0.0;
        }
        // Not timed: every field and row against QJsonDocument's reading of the same bytes.
        const std::string wrong = compareListing(*record, model, QJsonDocument::fromJson(plains[round]));
        if (!wrong.empty()) {
            if (difference.empty())
                difference = "round " + std::to_string(round) + ": " + wrong;
            return 0.0;
        }
        parses.push_back(parsed / 1e6);
        resets.push_back((taken - parsed) / 1e6);
        sorts.push_back((sorted - taken) / 1e6);
        return sorted / 1e6;
    };
    const auto plainParse = [&] {
        QElapsedTimer timer;
        timer.start();
        const bool parsed = QJsonDocument::fromJson(plains[size_t(plainRound++) % plains.size()]).isObject();
        const double ms = timer.nsecsElapsed() / 1e6;
        sink += parsed;
        if (!parsed)
            ++unparsed;
        return parsed ? ms : 0.0;
    };
    ours();
    plainParse();
    incomplete = 0;
    unparsed = 0;
    parses.clear();
    resets.clear();
    sorts.clear();
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kListingRounds, ours, plainParse);
    std::printf("listing: %d entries, %.1f MiB of JSON, %.1f MiB as gzip, %d rows\n", kEntries,
                plain.size() / 1048576.0, gzip.size() / 1048576.0, model.rowCount());
    std::printf("  inflate + read     %8.2f ms\n", BenchRounds::median(parses));
    std::printf("  model reset        %8.2f ms\n", BenchRounds::median(resets));
    std::printf("  sort               %8.2f ms\n", BenchRounds::median(sorts));
    BenchRounds::report("  reply -> model vs QJsonDocument::fromJson of the inflated bytes", "total", "plain", "ms",
                        rounds);
    const char* goal = "drive listing, reply to the model / QJsonDocument::fromJson";
    if (!difference.empty())
        goals.none(goal, "our reading differs from QJsonDocument's, " + difference);
    else if (incomplete > 0)
        goals.none(goal, "the model held less than the whole listing in " + std::to_string(incomplete) + " rounds");
    else if (unparsed > 0 || sink == 0)
        goals.none(goal, "the plain parse read no document");
    else if (!rounds.enough())
        goals.none(goal, BenchRounds::verdict(rounds, false));
    else
        goals.atMost(goal, rounds.ratio(), kListingGoal, "x");
    benchGuiBlock(last, goals);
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

// The child: one upload through the client's uploader; prints the seconds from the call to
// the library's 100.
int uploadChild(const QString& path, const QString& md5, const QString& tokenFile)
{
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);
    // A demo account of the local service, signed in by the parent.
    QFile token(tokenFile);
    if (!token.open(QIODevice::ReadOnly))
        return 5;
    VX::UserConfig::CreateInstance(QStringLiteral("13800000001"));
    VX::UserConfig::GetInstance()->SetUid(kDemoUid);
    VX::UserConfig::GetInstance()->SetToken(QString::fromLatin1(token.readAll().trimmed()));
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
    if (!uploader->uploadFile(std::to_string(kDemoUid), &item))
        return 3;
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    VX::FileSystemUploader::release();
    if (end != 100)
        return 4;
    std::printf("%.3f\n", seconds);
    return 0;
}

void benchUpload(const QString& self, const QString& folder, BenchGoal::Verdicts& goals)
{
    const char* figure = "upload, FileSystemUploader / curl -T";
    const QString path = folder + QStringLiteral("/big.bin");
    if (!writeFile(path, kUploadBytes)) {
        goals.figureMissing(figure, "cannot write the file");
        return;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    const QString md5 = QString::fromLatin1(hash.result().toHex());

    QProcess service;
    service.setProgram(QStringLiteral(VX_LOCALSERVICE_PROGRAM));
    // Its data in the benchmark's folder, never in the user's default one.
    service.setArguments({QStringLiteral("--upload-dir"), folder + QStringLiteral("/store"), QStringLiteral("--media-interface"),
                          QStringLiteral("off"), QStringLiteral("--data-folder"), folder + QStringLiteral("/data")});
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start();
    QString authority;
    while (authority.isEmpty() && service.waitForReadyRead(10000)) {
        while (service.canReadLine()) {
            const QString line = QString::fromUtf8(service.readLine()).trimmed();
            if (line.startsWith(QLatin1String("localservice ready http=")))
                authority = line.section(QLatin1Char(' '), 2, 2).mid(5);
        }
    }
    if (authority.isEmpty()) {
        goals.figureMissing(figure, "the local service did not start");
        return;
    }
    qputenv("VX_SERVER_OVERRIDE", authority.toLatin1());
    const double mb = kUploadBytes / 1e6;
    // The file store hands out slots to a signed-in user only: the demo teacher signs in, and
    // the token goes to both senders through files of the benchmark's folder.
    QByteArray signedIn;
    long ignoredKb = 0;
    const QByteArray login = "{\"phone\":\"13800000001\",\"pwd\":\""
                             + QCryptographicHash::hash("teach1234", QCryptographicHash::Md5).toHex()
                             + "\",\"ver\":\"1.5.0.11\",\"ctype\":\"10\"}";
    const QString tokenFile = folder + QStringLiteral("/token");
    const QString headerFile = folder + QStringLiteral("/signin.headers");
    {
        BenchChild::run({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
                         QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                         QString::fromLatin1(login), QStringLiteral("http://%1/user/auth/login").arg(authority)},
                        &ignoredKb, &signedIn);
        const QByteArray token = QJsonDocument::fromJson(signedIn).object().value(QLatin1String("token")).toString().toLatin1();
        QFile tokenOut(tokenFile);
        QFile headersOut(headerFile);
        if (token.isEmpty() || !tokenOut.open(QIODevice::WriteOnly) || !headersOut.open(QIODevice::WriteOnly)
            || tokenOut.write(token) != token.size()
            || headersOut.write("vx-uid: " + QByteArray::number(kDemoUid) + "\nvx-token: " + token + "\n") <= 0) {
            goals.figureMissing(figure, "the demo teacher could not sign in");
            service.terminate();
            service.waitForFinished(5000);
            return;
        }
    }

    long uploaderKb = 0;
    std::string failed;
    const auto uploader = [&]() -> double {
        QByteArray line;
        long peak = 0;
        if (!BenchChild::run({self, QStringLiteral("--upload"), path, md5, tokenFile}, &peak, &line)) {
            std::printf("upload: the uploader failed (%s)\n", line.constData());
            if (failed.empty())
                failed = "the uploader's run failed";
            return -1;
        }
        uploaderKb = std::max(uploaderKb, peak);
        return line.toDouble();
    };
    long curlKb = 0;
    const auto curl = [&]() -> double {
        // A slot of the file store for this file, as the upload library asks for one.
        long ignored = 0;
        QByteArray auth;
        const QByteArray askBody = "{\"uid\":" + QByteArray::number(kDemoUid)
                                   + ",\"file_key\":\"_bench_curl.bin\",\"size\":" + QByteArray::number(kUploadBytes) + "}";
        if (!BenchChild::run({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
                       QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                       QLatin1Char('@') + headerFile, QStringLiteral("--data"),
                       QString::fromLatin1(askBody), QStringLiteral("http://%1/filesys/ask_auth").arg(authority)},
                      &ignored, &auth)) {
            std::printf("upload: no upload slot for curl\n");
            if (failed.empty())
                failed = "no upload slot for curl";
            return -1;
        }
        const QString token = QJsonDocument::fromJson(auth).object().value(QLatin1String("token")).toString();
        long peak = 0;
        QByteArray line;
        // curl's own transfer time, like the uploader's figure without the program's start.
        if (token.isEmpty()
            || !BenchChild::run({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("-X"), QStringLiteral("POST"),
                          QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                          QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"),
                          QStringLiteral("X-Upload-Token: ") + token, QStringLiteral("-T"), path,
                          QStringLiteral("http://%1/upload").arg(authority)},
                         &peak, &line)) {
            std::printf("upload: curl failed\n");
            if (failed.empty())
                failed = "curl's run failed";
            return -1;
        }
        curlKb = std::max(curlKb, peak);
        return line.toDouble();
    };
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kTransferRounds, uploader, curl);
    std::printf("upload: %.0f MB file to the local service on loopback (stored on disk)\n", mb);
    if (!rounds.ratios.empty()) {
        std::printf("  FileSystemUploader %8.1f MB/s  peak %ld KiB (the whole client-side process)\n",
                    mb / BenchRounds::median(rounds.first), uploaderKb);
        std::printf("  curl -T            %8.1f MB/s  peak %ld KiB\n", mb / BenchRounds::median(rounds.second), curlKb);
    }
    BenchRounds::report("  transfer time", "uploader", "curl", "s", rounds);
    if (!failed.empty())
        goals.figureMissing(figure, failed);
    else if (rounds.taken() < rounds.planned)
        goals.figureMissing(figure, std::to_string(rounds.taken()) + " of " + std::to_string(rounds.planned) + " rounds");
    service.terminate();
    service.waitForFinished(5000);
}

void benchDigest(const QString& folder, BenchGoal::Verdicts& goals)
{
    const char* figure = "registration MD5 / md5sum";
    const QString path = folder + QStringLiteral("/hash.bin");
    if (!writeFile(path, kHashBytes)) {
        goals.figureMissing(figure, "cannot write the file");
        return;
    }
    QString digest;
    QByteArray line;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        digest = VX::FileSystemUploadTableModel::digestFile(path).md5;
        return timer.nsecsElapsed() / 1e6;
    };
    const auto md5sum = [&] {
        long peak = 0;
        QElapsedTimer timer;
        timer.start();
        if (!BenchChild::run({QStringLiteral("md5sum"), path}, &peak, &line))
            return -1.0;
        return timer.nsecsElapsed() / 1e6;
    };
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kDigestRounds, ours, md5sum);
    const bool same = !digest.isEmpty() && line.startsWith(digest.toLatin1());
    std::printf("md5: 99 MiB file (in the page cache)%s\n", same ? "" : ", DIGESTS DIFFER");
    BenchRounds::report("  registration MD5 vs md5sum (a process)", "ours", "md5sum", "ms", rounds);
    if (!same)
        goals.figureMissing(figure, "the digests differ");
    else if (rounds.taken() < rounds.planned)
        goals.figureMissing(figure, std::to_string(rounds.taken()) + " of " + std::to_string(rounds.planned) + " rounds");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--upload") {
        QCoreApplication app(argc, argv);
        return uploadChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_CRITICAL);
    VX::TimeCalibrator::instance()->setUtc8Available(true);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("no temporary folder\n");
        return 1;
    }
    // The uploader's child signs in: its user folders go to the temporary folder.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, folder.path().toLocal8Bit());
    BenchGoal::Verdicts goals("bench_netdisk");
    benchListing(goals);
    benchDigest(folder.path(), goals);
    benchUpload(QCoreApplication::applicationFilePath(), folder.path(), goals);
    return goals.finish();
}
