// The answer card's statistics window. Part one: one refresh of an open window (summary,
// chart and table of the current topic) with the class-tool state of 100 students who
// answered 5 topics, beside reading the same reply with readAnswerCardStatus alone. Part
// two: the resident memory of the process after 10 refreshes and after 1,000, so that a
// refresh that leaks (series, axes, rows) shows as growth.

#include "base/locale.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int kStudents = 100;
constexpr int kTopics = 5;
constexpr int kRounds = 50;

volatile qint64 g_sink = 0;

// The "answer_card" object of a state reply; `round` varies the answers.
QJsonObject cardReply(int round)
{
    const QString letters = QStringLiteral("ABCDEF");
    QJsonArray options;
    QJsonArray results;
    for (int t = 0; t < kTopics; ++t) {
        options.append(letters.left(4 + t % 3));
        results.append(QString(letters[t % 4]));
    }
    QJsonObject map;
    for (int s = 0; s < kStudents; ++s) {
        QJsonArray answers;
        for (int t = 0; t < kTopics; ++t) {
            answers.append(QJsonObject{{QStringLiteral("answer"), QString(letters[(s + t + round) % 4])},
                                       {QStringLiteral("answer_ts"), qint64(1000) * (t + 1) + s * 37}});
        }
        map.insert(QStringLiteral("%1/Student %2").arg(100000 + s).arg(s), answers);
    }
    return QJsonObject{{QStringLiteral("card_flag"), 1},
                       {QStringLiteral("card_option"), options},
                       {QStringLiteral("card_result"), results},
                       {QStringLiteral("card_start_ts"), qint64(0)},
                       {QStringLiteral("server_now_ts"), qint64(60000)},
                       {QStringLiteral("user_answers"), QJsonArray()},
                       {QStringLiteral("user_answers_map"), map}};
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));

    const QJsonObject reply = cardReply(0);
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    VX::AnswerStatisticsWidget window(VX::readAnswerCardStatus(reply));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    // The table page of each topic fills as its topic is shown.
    for (int t = 0; t < kTopics; ++t)
        window.changeCurrentWidget(t);
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    qint64 parseNs = 0;
    qint64 refreshNs = 0;
    for (int r = 0; r < kRounds; ++r) {
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        timer.start();
        const VX::AnswerCardGadgetStatus status = VX::readAnswerCardStatus(object);
        parseNs += timer.nsecsElapsed();
        g_sink += status.answersByUser.size();
        timer.start();
        window.updateStatus(status);
        refreshNs += timer.nsecsElapsed();
    }
    std::printf("status of %d students x %d topics: read %.3f ms, window refresh %.3f ms (mean of %d)\n", kStudents,
                kTopics, parseNs / 1e6 / kRounds, refreshNs / 1e6 / kRounds, kRounds);

    QVector<VX::AnswerCardGadgetStatus> states;
    for (int r = 0; r < 4; ++r)
        states.append(VX::readAnswerCardStatus(cardReply(r)));
    auto refresh = [&](int count) {
        for (int i = 0; i < count; ++i) {
            window.updateStatus(states[i % states.size()]);
            // As the event loop would: the chart's old items go by deferred deletion.
            if (i % 50 == 0) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    refresh(10);
    const long after10 = residentKb();
    refresh(990);
    const long after1000 = residentKb();
    std::printf("resident memory: %ld KiB after 10 refreshes, %ld KiB after 1,000 (%+ld KiB)\n", after10, after1000,
                after1000 - after10);
    return g_sink > 0 ? 0 : 1;
}
