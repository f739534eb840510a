// Start-up of the client: from starting the process to the login window's first show and its
// first painted frame, beside a plain widgets program showing a window of the same size (the
// anchor), started alternately in the same run, offscreen and, where Xvfb exists, on a private
// X server. Also the pinyin table's load time as the client logged it during those starts.
// VX_STARTUP_BASELINE=<another classroom program> adds its starts to the same run.
//
// Every start's window is checked as painted (the probe's state line): the client's must be
// the one its first, uncounted start showed (size, font, texts, line edits, buttons, paint),
// hold what the anchor's holds (two line edits, Chinese texts, a button with a text; which edit
// hides its text depends on the way of signing in it opens on), show the texts of the page it
// opened on (kCodePage, kPasswordPage) and have loaded the pinyin table (its log); the anchor's
// must be its own first one. A start that differs gives no figure and the first difference is
// named.

#include "../goal.h"

#include "base/logfront.h"
#include "base/startupprobe.h"
#include "common/core/ppinyinengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultStarts = 10;
constexpr int kStartTimeoutMs = 60000;
constexpr int kPinyinLoads = 10;

struct Start {
    double shownMs = -1;
    double paintedMs = -1;
    double pinyinMs = -1;
    QStringList state; // the probe's state fields
};

bool hasChinese(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// What a login window's state holds: line edits, hidden ones, Chinese texts, buttons with a
// text; and whether it painted more than a plain box.
struct Kinds {
    int edits = 0;
    int hidden = 0;
    int chinese = 0;
    int buttons = 0;
    bool painted = false;
};

Kinds kindsOf(const QStringList& state)
{
    Kinds k;
    for (int i = 3; i < state.size(); ++i) {
        const QString& f = state.at(i);
        k.edits += f.startsWith(QLatin1String("edit:"));
        k.hidden += f.startsWith(QLatin1String("edit:")) && f.endsWith(QLatin1String(":hidden"));
        k.buttons += f.startsWith(QLatin1String("button:")) && f.size() > 7;
        k.chinese += hasChinese(f);
    }
    k.painted = state.size() > 2 && state.at(2).toDouble() >= 0.02;
    return k;
}

// What the login window shows a new user, in the wording of the client's texts, on each way of
// signing in it may open on: the text-message code page, or the password page (an edit that
// hides its text). Both show the two tabs that switch between them. A field matches its text
// alone or followed by ":" and a mark (":hidden").
const char* const kCodePage[] = {"button:验证码登录", "button:密码登录", "edit:请输入手机号码", "edit:请输入验证码",
                                 "button:获取验证码", "label:新用户将自动注册", "button:登 录"};
const char* const kPasswordPage[] = {"button:验证码登录", "button:密码登录", "edit:请输入手机号码",
                                     "edit:请输入密码:hidden", "button:重置密码", "button:登 录"};

// Empty when the state holds every field of the page it opened on; else the first one missing.
QString missingText(const QStringList& state, const Kinds& kinds)
{
    const auto holds = [&state](const QString& wanted) {
        for (int i = 3; i < state.size(); ++i) {
            if (state.at(i) == wanted || state.at(i).startsWith(wanted + QLatin1Char(':')))
                return true;
        }
        return false;
    };
    if (kinds.hidden > 0) {
        for (const char* field : kPasswordPage)
            if (!holds(QString::fromUtf8(field)))
                return QStringLiteral("the password page shows no \"%1\"").arg(QString::fromUtf8(field));
    } else {
        for (const char* field : kCodePage)
            if (!holds(QString::fromUtf8(field)))
                return QStringLiteral("the code page shows no \"%1\"").arg(QString::fromUtf8(field));
    }
    return QString();
}

// Empty when `state` is `reference` field for field; else the first difference.
QString sameState(const QStringList& state, const QStringList& reference)
{
    if (state.isEmpty())
        return QStringLiteral("no window state reported");
    for (int i = 0; i < std::max(state.size(), reference.size()); ++i) {
        // The painted share may move by antialiasing and a blinking cursor.
        if (i == 2 && std::abs(state.value(i).toDouble() - reference.value(i).toDouble()) < 0.01)
            continue;
        if (state.value(i) != reference.value(i))
            return QStringLiteral("\"%1\" where the first start showed \"%2\"").arg(state.value(i), reference.value(i));
    }
    return QString();
}

struct Series {
    std::vector<double> values;

    void add(double value)
    {
        if (value >= 0)
            values.push_back(value);
    }
    double median() const
    {
        if (values.empty())
            return -1;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double worst() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The client's own account of the pinyin load: the "Leave,<n>ms" of its trace scope.
double pinyinLoadFromLog(const QString& logDir)
{
    static const QRegularExpression leave(QStringLiteral("PPinYinEngine::load.*Leave,(\\d+)ms"));
    const QFileInfoList logs = QDir(logDir).entryInfoList({QStringLiteral("Classroom_*.txt")}, QDir::Files);
    for (const QFileInfo& info : logs) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpressionMatch match = leave.match(QString::fromUtf8(file.readAll()));
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return -1;
}

void clearLogs(const QString& logDir)
{
    const QStringList logs = QDir(logDir).entryList({QStringLiteral("Classroom_*.txt")}, QDir::Files);
    for (const QString& name : logs)
        QFile::remove(QDir(logDir).filePath(name));
}

Start runOnce(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    Start start;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const long long begin = steadyNs();
    process.start(program, arguments);
    if (!process.waitForFinished(kStartTimeoutMs)) {
        std::fprintf(stderr, "%s did not end, killed\n", qPrintable(program));
        process.kill();
        process.waitForFinished();
        return start;
    }
    const QList<QByteArray> lines = process.readAllStandardError().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("startup-probe state\t")) {
            start.state = QString::fromUtf8(line.mid(20)).split(QLatin1Char('\t'));
            continue;
        }
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 3 || fields.at(0) != "startup-probe")
            continue;
        const double ms = (fields.at(2).toLongLong() - begin) / 1e6;
        if (fields.at(1) == "shown")
            start.shownMs = ms;
        else if (fields.at(1) == "painted")
            start.paintedMs = ms;
    }
    if (start.shownMs < 0)
        std::fprintf(stderr, "%s reported no start-up (exit code %d)\n", qPrintable(program), process.exitCode());
    return start;
}

void printSeries(const char* name, const Series& series)
{
    std::printf("  %-26s median %7.1f ms, worst %7.1f ms (%zu runs)\n", name, series.median(), series.worst(),
                series.values.size());
}

// Both programs alternately on one platform, one uncounted start of each first (afterwards
// files and fonts come from the page cache). With a baseline (another build of the client,
// named by VX_STARTUP_BASELINE) its starts are interleaved too, for a before and after.
bool measure(const QProcessEnvironment& environment, const QString& logDir, int starts, BenchGoal::Verdicts* goals)
{
    const QString client = QStringLiteral(VX_CLASSROOM_PATH);
    const QStringList clientArguments{QStringLiteral("noCheckUpdate")};
    const QString anchor = QStringLiteral(VX_ANCHOR_PATH);
    const QString baseline = qEnvironmentVariable("VX_STARTUP_BASELINE");

    const QString loadBefore = loadAverage();
    // The first starts' windows are what every later start must show.
    const Start anchorFirst = runOnce(anchor, {}, environment);
    const Start clientFirst = runOnce(client, clientArguments, environment);
    QString difference;
    const Kinds anchorKinds = kindsOf(anchorFirst.state);
    const Kinds clientKinds = kindsOf(clientFirst.state);
    if (anchorFirst.state.isEmpty() || clientFirst.state.isEmpty())
        difference = QStringLiteral("no window state from the %1's first start")
                         .arg(anchorFirst.state.isEmpty() ? QStringLiteral("anchor") : QStringLiteral("client"));
    else if (clientKinds.edits < 2 || clientKinds.chinese < anchorKinds.chinese
             || clientKinds.buttons < 1 || !clientKinds.painted || !anchorKinds.painted)
        difference = QStringLiteral("the client's window holds %1 line edits (%2 hidden), %3 Chinese texts, %4 "
                                    "buttons with a text%5; the anchor's %6 Chinese texts%7")
                         .arg(clientKinds.edits)
                         .arg(clientKinds.hidden)
                         .arg(clientKinds.chinese)
                         .arg(clientKinds.buttons)
                         .arg(clientKinds.painted ? QString() : QStringLiteral(", painted as a plain box"))
                         .arg(anchorKinds.chinese)
                         .arg(anchorKinds.painted ? QString() : QStringLiteral(", painted as a plain box"));
    if (difference.isEmpty() && !clientFirst.state.isEmpty()) {
        const QString missing = missingText(clientFirst.state, clientKinds);
        if (!missing.isEmpty())
            difference = QStringLiteral("the client's window: ") + missing;
    }
    const auto check = [&difference](const char* who, int i, const Start& start, const Start& first) {
        const QString wrong = sameState(start.state, first.state);
        if (difference.isEmpty() && !wrong.isEmpty())
            difference = QStringLiteral("%1 start %2: %3").arg(QLatin1String(who)).arg(i + 1).arg(wrong);
    };
    if (!baseline.isEmpty())
        runOnce(baseline, clientArguments, environment);

    Series clientShown, clientPainted, anchorShown, anchorPainted, pinyin, baselineShown, baselinePainted;
    for (int i = 0; i < starts; ++i) {
        const Start a = runOnce(anchor, {}, environment);
        anchorShown.add(a.shownMs);
        anchorPainted.add(a.paintedMs);
        check("anchor", i, a, anchorFirst);
        clearLogs(logDir);
        const Start c = runOnce(client, clientArguments, environment);
        clientShown.add(c.shownMs);
        clientPainted.add(c.paintedMs);
        check("client", i, c, clientFirst);
        const double pinyinMs = pinyinLoadFromLog(logDir);
        pinyin.add(pinyinMs);
        if (pinyinMs < 0 && difference.isEmpty())
            difference = QStringLiteral("client start %1 logged no pinyin table load").arg(i + 1);
        if (!baseline.isEmpty()) {
            const Start b = runOnce(baseline, clientArguments, environment);
            baselineShown.add(b.shownMs);
            baselinePainted.add(b.paintedMs);
        }
    }

    std::printf("start-up to the login window, %s platform, %d starts each, %d cores, load %s -> %s\n",
                qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"))), starts, QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(loadAverage()));
    printSeries("client shown", clientShown);
    printSeries("client first frame", clientPainted);
    printSeries("anchor shown", anchorShown);
    printSeries("anchor first frame", anchorPainted);
    std::printf("  ratio (client / anchor, median): shown %.2f, first frame %.2f\n",
                clientShown.median() / anchorShown.median(), clientPainted.median() / anchorPainted.median());
    if (!baseline.isEmpty()) {
        printSeries("baseline shown", baselineShown);
        printSeries("baseline first frame", baselinePainted);
        std::printf("  ratio (baseline / anchor, median): shown %.2f, first frame %.2f\n",
                    baselineShown.median() / anchorShown.median(), baselinePainted.median() / anchorPainted.median());
    }
    printSeries("pinyin load (client log)", pinyin);
    const bool complete = clientShown.values.size() == size_t(starts) && anchorShown.values.size() == size_t(starts);
    const std::string goal = "start to the login window's first frame / the anchor's, "
        + environment.value(QStringLiteral("QT_QPA_PLATFORM")).toStdString();
    if (!clientFirst.state.isEmpty())
        std::printf("  the client's window: %s\n", qPrintable(clientFirst.state.join(QStringLiteral(" | "))));
    if (!difference.isEmpty()) {
        std::printf("  a start's window differs: %s\n", qPrintable(difference));
        goals->none(goal, "a start's window differs, " + difference.toStdString());
        return false;
    }
    if (complete)
        goals->atMost(goal, clientPainted.median() / anchorPainted.median(), 1.5, "x");
    else
        goals->none(goal, "not every start reported");
    return complete;
}

// The table's two forms loaded here, each into an empty table: the text form line by line as
// it used to ship, the compact form the client ships now.
void measurePinyinForms()
{
    const QString text = QStringLiteral(VX_PINYIN_TEXT_TABLE);
    const QString compact = QStringLiteral(":/Locales/pinyin.dat");
    std::printf("pinyin table load in this process, %d loads of each form\n", kPinyinLoads);
    for (const QString& path : {text, compact}) {
        Series series;
        int keys = 0;
        for (int i = 0; i < kPinyinLoads; ++i) {
            QHash<QString, PPinYinEngine::Info> table;
            QElapsedTimer clock;
            clock.start();
            if (!PPinYinEngine::readTable(path, table))
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            series.add(clock.nsecsElapsed() / 1e6);
            keys = table.size();
        }
        const QString name = (path == text ? QStringLiteral("text form, ") : QStringLiteral("compact form, "))
            + QString::number(QFileInfo(path).size() / 1024) + QStringLiteral(" KiB, ") + QString::number(keys)
            + QStringLiteral(" keys");
        printSeries(qPrintable(name), series);
    }
}

// A private X server for the xcb series, as a desktop would have one running already.
QString startXServer(QProcess& server)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QString();
    // It picks a free display and writes its number to standard output.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(10000))
        return QString();
    const QByteArray number = server.readLine().trimmed();
    return number.isEmpty() ? QString() : QLatin1Char(':') + QString::fromLatin1(number);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : kDefaultStarts;
    VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
    measurePinyinForms();

    // A new user: private home, settings, data, runtime and temporary folders, kept for all starts.
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString temp = root.filePath(QStringLiteral("tmp"));
    for (const QString& dir : {home, runtime, temp})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The single-instance key lives in the runtime folder: another client on this machine must
    // not answer for ours.
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("VX_STARTUP_PROBE"), QStringLiteral("1"));
    const QString logDir = home + QStringLiteral("/.local/share/Tovrel/log");

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    BenchGoal::Verdicts goals("bench_startup");
    bool ok = measure(environment, logDir, starts, &goals);

    QProcess server;
    const QString display = startXServer(server);
    if (display.isEmpty()) {
        std::printf("no Xvfb: no xcb series\n");
        goals.none("start to the login window's first frame / the anchor's, xcb", "no Xvfb");
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        ok = measure(environment, logDir, starts, &goals) && ok;
        server.terminate();
        server.waitForFinished(5000);
    }
    return goals.finish() == 0 && ok ? 0 : 1;
}
