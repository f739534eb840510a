// 3,000 generated students (names of 2 to 4 Chinese characters, 20 groups, half online):
// the roster model reading the reply and building its pinyin keys, and the widget kit's proxy
// sorting on column 0, searching a name and filtering a group; beside a plain
// QSortFilterProxyModel over a QStandardItemModel of the same rows, sorted by a precomputed
// pinyin key and filtered by the same fixed strings. Milliseconds per step and the ratio.

#include "common/core/ppinyinengine.h"
#include "common/ui/psortfilterproxymodel.h"
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kStudents = 3000;
// Divides kStudents evenly, 3000 / 20 = 150 students a group. It is also even, which ties the
// group to the online flag in generate().
constexpr int kGroups = 20;
constexpr int kRounds = 5;
const QString kCharacters = QStringLiteral(
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢"
    "明华建国军红丽伟芳娜敏静秀英强磊洋艳勇杰娟涛超霞平刚桂兰文辉鹏晨雪琳宇轩浩然子涵梓萱欣怡");

// The three lists run in parallel: index i is the student at position i of the reply's "members"
// array. The roster model reads only the reply, the reference only the lists, so both hold the
// same rows in the same order.
struct Generated {
    QByteArray reply;
    QStringList names;
    QStringList groups;
    QList<bool> online;
};

Generated generate()
{
    // A fixed seed, so repeated runs of one build time the same names.
    std::mt19937 engine(20261213);
    std::uniform_int_distribution<int> length(2, 4);
    // Both ends of the distribution are inclusive, hence size() - 1 as the last valid index.
    std::uniform_int_distribution<int> pick(0, kCharacters.size() - 1);
    Generated g;
    QJsonArray members;
    for (int i = 0; i < kStudents; ++i) {
        QString name;
        const int n = length(engine);
        for (int c = 0; c < n; ++c)
            name += kCharacters.at(pick(engine));
        const QString group = QStringLiteral("第%1组").arg(i % kGroups + 1);
        // With an even number of groups, a group is wholly online or wholly offline: student 22
        // gets 22 % 20 + 1 = group 3 and is online, student 23 gets group 4 and is offline.
        const bool online = i % 2 == 0;
        g.names << name;
        g.groups << group;
        g.online << online;
        members.append(QJsonObject{{"uid", 100000 + i},
                                   {"name", name},
                                   {"identity", 6},
                                   {"is_online", online ? 1 : 0},
                                   {"class_group_name", group},
                                   {"device_info", QJsonObject{{"brand", "Lenovo"}, {"model", "X1"}, {"ver", "1.5.0"},
                                                               {"sys_ver", "Windows 10"}, {"sys_type", 1},
                                                               {"net_type", 5}, {"client_type", 1}}}});
    }
    g.reply = QJsonDocument(QJsonObject{{"code", 0}, {"members", members}}).toJson(QJsonDocument::Compact);
    return g;
}

// Runs the step once on the calling thread and returns milliseconds with their fraction: 1,500,000
// ns gives 1.5.
double timed(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

struct Steps {
    double fill = 0, sort = 0, search = 0, group = 0;
    int searchRows = 0, groupRows = 0;
};

Steps roster(const Generated& g, const QString& search, const QString& group)
{
    Steps s;
    TovrelUserListTableModel model;
    PSortFilterProxyModel proxy;
    // Filled before the proxy is attached, so this time holds the model's own work and no proxy
    // updates.
    s.fill = timed([&] { model.onRequestStudensFinished(true, g.reply); });
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(TovrelUserListTableModel::ColumnName);
    s.sort = timed([&] {
        proxy.sort(TovrelUserListTableModel::ColumnGroup, Qt::AscendingOrder);
        proxy.rowCount();
    });
    // Each step ends with the row count, so a proxy that maps lazily has done its work.
    s.search = timed([&] {
        proxy.setFilterRegExp(QRegExp(search, Qt::CaseInsensitive, QRegExp::FixedString));
        s.searchRows = proxy.rowCount();
    });
    s.group = timed([&] {
        // The name search of the step before is not cleared first, so this step starts from a
        // proxy that still has it set.
        proxy.doFilter(TovrelUserListTableModel::ColumnGroup, {group}, true);
        s.groupRows = proxy.rowCount();
    });
    proxy.setSourceModel(nullptr);
    return s;
}

// The same four steps on stock Qt classes. Column 0 holds the group and, under keyRole, the sort
// key; column 1 holds the name. Making the keys counts as fill, as it does for the roster.
Steps reference(const Generated& g, const QString& search, const QString& group)
{
    Steps s;
    QStandardItemModel model(0, 2);
    QSortFilterProxyModel byName;
    QSortFilterProxyModel byGroup;
    const int keyRole = Qt::UserRole + 1;
    s.fill = timed([&] {
        PPinYinEngine* pinyin = PPinYinEngine::getInstance();
        for (int i = 0; i < g.names.size(); ++i) {
            // The prefix puts online students ahead of offline ones in ascending order.
            QString key = g.online.at(i) ? QStringLiteral("a") : QStringLiteral("b");
            for (const QChar ch : g.names.at(i))
                key += pinyin->getPinYin(QString(ch)) + QLatin1Char(' ');
            // The padded row number makes every key unique and keeps students with equal pinyin in
            // row order: as text "000010" sorts after "000009", where a bare "10" would sort
            // before "9".
            key += QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            auto* groupItem = new QStandardItem(g.groups.at(i));
            groupItem->setData(key, keyRole);
            model.appendRow({groupItem, new QStandardItem(g.names.at(i))});
        }
    });
    byName.setSourceModel(&model);
    byName.setSortRole(keyRole);
    byName.setFilterKeyColumn(1);
    // Stacked on byName, so the group step sees only rows that passed the name search, and
    // groupRows counts students matching both.
    byGroup.setSourceModel(&byName);
    byGroup.setFilterKeyColumn(0);
    s.sort = timed([&] {
        byName.sort(0, Qt::AscendingOrder);
        byName.rowCount();
    });
    s.search = timed([&] {
        byName.setFilterRegExp(QRegExp(search, Qt::CaseInsensitive, QRegExp::FixedString));
        s.searchRows = byName.rowCount();
    });
    s.group = timed([&] {
        byGroup.setFilterRegExp(QRegExp(group, Qt::CaseSensitive, QRegExp::FixedString));
        s.groupRows = byGroup.rowCount();
    });
    return s;
}

// The minimum drops rounds slowed by other load. Each field is taken by itself, so the figures
// printed for one side may come from different rounds.
double best(const std::vector<Steps>& runs, double Steps::*field)
{
    double b = 1e300;
    for (const Steps& s : runs)
        b = std::min(b, s.*field);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PPinYinEngine::getInstance()->initOnFirstUse(QStringLiteral(":/Locales/pinyin.dat"));
    PPinYinEngine::getInstance()->getPinYin(QStringLiteral("王")); // the table load is not measured
    const Generated g = generate();
    const QString search = QStringLiteral("明");
    // Matched as a fixed string, this fits one group only: in 第13组 a 1 follows 第, so it does not
    // contain 第3组.
    const QString group = QStringLiteral("第3组");

    std::vector<Steps> ours, theirs;
    // The sides alternate within each round, so slow spells of the machine tend to touch both.
    // Each call builds new models; only the pinyin engine is shared.
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(roster(g, search, group));
        theirs.push_back(reference(g, search, group));
    }
    // The input is the same each round, so the last one stands for all. Only the search counts are
    // compared; the group counts are just printed at the end.
    if (ours.back().searchRows != theirs.back().searchRows)
        std::printf("warning: search rows differ: %d vs %d\n", ours.back().searchRows, theirs.back().searchRows);
    std::printf("roster of %d students, best of %d rounds (ms); reference: QSortFilterProxyModel over "
                "QStandardItemModel with precomputed keys\n", kStudents, kRounds);
    std::printf("%-34s %10s %10s %8s\n", "step", "roster", "reference", "ratio");
    const struct {
        const char* name;
        double Steps::*field;
    } rows[] = {{"reply parse + pinyin keys / fill", &Steps::fill},
                {"sort on column 0", &Steps::sort},
                {"name search", &Steps::search},
                {"group filter", &Steps::group}};
    for (const auto& row : rows) {
        const double a = best(ours, row.field);
        const double b = best(theirs, row.field);
        // Above 1 the roster is slower than the reference: 30 ms against 20 ms prints 1.50. A
        // reference time of zero prints 0.00 instead of dividing by it.
        std::printf("%-34s %10.2f %10.2f %8.2f\n", row.name, a, b, b > 0 ? a / b : 0.0);
    }
    std::printf("rows after search: %d, after group filter: %d (reference %d, %d)\n", ours.back().searchRows,
                ours.back().groupRows, theirs.back().searchRows, theirs.back().groupRows);
    return 0;
}
