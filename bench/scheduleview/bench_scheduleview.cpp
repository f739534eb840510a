// The upcoming course tree over 2,000 courses on 200 days in the holder, beside a plain
// QListView over the same 2,000 course names and 200 day headings, in a viewport of the
// same size and in the same run:
//   1. first frame: the view made, filled (the tree's initialize, the list's model set),
//      shown and painted once;
//   2. per frame while the wheel scrolls to the bottom, 30 px a notch, each frame painted;
//      the tree adds its days lazily on the way.
// The first frame is the median of several runs; the scroll, a few thousand frames with the
// cards' shadows drawn each time, runs once per view (median and 95th percentile per frame).
// Then the process's peak resident size. Offscreen.
//
// After the scroll, what the tree shows is compared with the list's rows: the same days in the
// same order, under each that day's courses in order and, where the row holds cards (every row
// in the viewport must), the cards of those courses in order, each card showing its
// course's name and start time (hh:mm) in its labels and painting more than a plain box; a
// difference gives no figure and names the first row that differs.

#include "../goal.h"

#include "base/locale.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"

#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDays = 200;
constexpr int kCoursesPerDay = 10;
constexpr int kRuns = 3;
constexpr qint64 kFirstDay = 1710028800; // 2024-03-10 08:00 in UTC+08:00
const QSize kViewport(1100, 640);

struct Figures {
    double firstFrameMs = 0;
    double frameMedianMs = 0;
    double frame95Ms = 0;
    int frames = 0;
    std::string difference; // the tree's rows against the list's, after the scroll
};

// Each course's start time as a card shows it, by name; made from the input, not the view.
QHash<QString, QString> g_startTimes;

// Whether a label shows `text`, whole or cut short with an ellipsis.
bool shows(const QString& label, const QString& text)
{
    if (label == text)
        return true;
    const QString ellipsis(QChar(0x2026));
    return label.endsWith(ellipsis) && label.size() > 1 && text.startsWith(label.left(label.size() - 1));
}

// Empty when a card shows the course `name`; else what it lacks.
std::string cardShows(QWidget* card, const QString& name)
{
    bool named = false;
    bool timed = false;
    const QString time = g_startTimes.value(name);
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        named = named || shows(label->text(), name);
        timed = timed || label->text() == time;
    }
    if (!named || !timed)
        return std::string(named ? "" : " no label with its name") + (timed ? "" : " no label with its start " + time.toStdString());
    // A painted card has more than its background: text, edges, the button.
    const QImage image = card->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++colours[reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]];
    int most = 0;
    for (int count : colours)
        most = std::max(most, count);
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels == 0 || (pixels - most) * 50 < pixels)
        return " painted as a plain box";
    return std::string();
}

// Empty when the tree shows `rows` (the list's: a day, then its courses' names); else the
// first row that differs. Every day row holds its courses in the list's order; a row out of
// the viewport may hold room in place of its cards, one in it must show them, and some must.
std::string compareWithList(VX::CourseTreeWidget& tree, const QStringList& rows)
{
    const QStringList days = tree.displayedDays();
    const QRect view = tree.viewport()->rect();
    int row = 0;
    int shownCards = 0;
    for (const QString& day : days) {
        if (row >= rows.size() || rows.at(row) != day)
            return "day " + day.toStdString() + " where the list shows " + rows.value(row).toStdString();
        ++row;
        VX::CourseTreeContentItemWidget* content = tree.contentRow(day);
        if (!content)
            return "day " + day.toStdString() + " has no row of cards";
        const int first = row;
        for (const auto& course : content->courses()) {
            const QString name = course ? course->info.course_name : QString();
            if (row >= rows.size() || rows.at(row) != name)
                return "course \"" + name.toStdString() + "\" under " + day.toStdString() + " where the list shows "
                    + rows.value(row).toStdString();
            ++row;
        }
        const bool inView = content->isVisible()
            && QRect(content->mapTo(tree.viewport(), QPoint(0, 0)), content->size()).intersects(view);
        if (!content->holdsCards()) {
            if (inView)
                return "day " + day.toStdString() + " is in view without its cards";
            continue;
        }
        QList<VX::CourseInfoBoxWidget*> cards = content->cards();
        std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        if (cards.size() != row - first)
            return "day " + day.toStdString() + " shows " + std::to_string(cards.size()) + " cards of its "
                + std::to_string(row - first) + " courses";
        for (int i = 0; i < cards.size(); ++i) {
            VX::CourseInfoBoxWidget* card = cards.at(i);
            const QString name = card->info() ? card->info()->info.course_name : QString();
            if (rows.at(first + i) != name)
                return "a card of course \"" + name.toStdString() + "\" under " + day.toStdString()
                    + " where the list shows " + rows.at(first + i).toStdString();
            const std::string lacks = cardShows(card, name);
            if (!lacks.empty())
                return "the card of " + name.toStdString() + ":" + lacks;
            ++shownCards;
        }
    }
    if (row != rows.size())
        return std::to_string(row) + " rows shown of the list's " + std::to_string(rows.size());
    if (shownCards == 0)
        return "no day shows its cards";
    return std::string();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void fillHolder()
{
    VX::CourseDataHolder* holder = VX::CourseDataHolder::getInstance();
    for (int day = 0; day < kDays; ++day) {
        for (int i = 0; i < kCoursesPerDay; ++i) {
            VX::CourseInfo course;
            course.course_id = QStringLiteral("c%1-%2").arg(day).arg(i);
            course.course_name = QStringLiteral("Course %1 of day %2").arg(i).arg(day);
            course.course_time = kFirstDay + day * 86400 + i * 1800;
            course.duration = 2700;
            course.invitationCode = QString::number(1000000 + day * kCoursesPerDay + i);
            course.teacher_info.nick_name = QStringLiteral("Teacher");
            holder->slotCourseAdded(course);
        }
    }
}

// Frames of one scroll to the bottom: a notch, then a paint, until the view stays put.
std::vector<double> scrollFrames(QAbstractScrollArea* view, const std::function<bool()>& done)
{
    std::vector<double> frames;
    QScrollBar* bar = view->verticalScrollBar();
    for (int guard = 0; guard < 1000000; ++guard) {
        QElapsedTimer timer;
        timer.start();
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(at, view->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
        if (bar->value() >= bar->maximum() && done())
            break;
    }
    return frames;
}

Figures runTree(const QStringList& rows, bool scroll)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    auto tree = std::make_unique<VX::CourseTreeWidget>();
    tree->resize(kViewport);
    tree->initialize();
    tree->show();
    QCoreApplication::processEvents();
    tree->viewport()->repaint();
    figures.firstFrameMs = timer.nsecsElapsed() / 1e6;
    if (!scroll)
        return figures;
    const std::vector<double> frames = scrollFrames(tree.get(), [&tree] { return tree->dayCount() >= kDays; });
    // Cards of rows come into view are made on a later turn of the event loop.
    QElapsedTimer settle;
    settle.start();
    figures.difference = compareWithList(*tree, rows);
    while (!figures.difference.empty() && settle.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        figures.difference = compareWithList(*tree, rows);
    }
    figures.frameMedianMs = percentile(frames, 0.5);
    figures.frame95Ms = percentile(frames, 0.95);
    figures.frames = int(frames.size());
    return figures;
}

Figures runList(const QStringList& rows, bool scroll)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<QListView>();
    view->resize(kViewport);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(10);
    auto* model = new QStringListModel(rows, view.get());
    view->setModel(model);
    view->show();
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    figures.firstFrameMs = timer.nsecsElapsed() / 1e6;
    if (!scroll)
        return figures;
    const std::vector<double> frames = scrollFrames(view.get(), [] { return true; });
    figures.frameMedianMs = percentile(frames, 0.5);
    figures.frame95Ms = percentile(frames, 0.95);
    figures.frames = int(frames.size());
    return figures;
}

// The scroll figures of the first run with the median first frame of all.
Figures combined(const std::vector<Figures>& runs)
{
    std::vector<double> first;
    for (const Figures& f : runs)
        first.push_back(f.firstFrameMs);
    Figures out = runs.front();
    out.firstFrameMs = percentile(first, 0.5);
    return out;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-28s first frame %8.2f ms   per frame median %6.3f ms, p95 %6.3f ms (%d frames)\n", name,
                f.firstFrameMs, f.frameMedianMs, f.frame95Ms, f.frames);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer wall;
    wall.start();
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    VX::TimeCalibrator::instance()->setUtc8Available(true);
    fillHolder();

    QStringList rows;
    const VX::CourseDataMap& map = VX::CourseDataHolder::getInstance()->courseMap();
    for (auto day = map.constBegin(); day != map.constEnd(); ++day) {
        rows << day.key().date;
        for (const auto& course : day.value())
            rows << course->info.course_name;
    }
    // The rows from the input itself: each day's heading, then its courses in time order.
    std::string unlisted;
    for (int day = 0; day < kDays && unlisted.empty(); ++day) {
        for (int i = 0; i < kCoursesPerDay && unlisted.empty(); ++i) {
            const int row = day * (kCoursesPerDay + 1) + 1 + i;
            const QString name = QStringLiteral("Course %1 of day %2").arg(i).arg(day);
            if (rows.value(row) != name)
                unlisted = "row " + std::to_string(row) + " of the holder is " + rows.value(row).toStdString()
                    + ", the input's " + name.toStdString();
        }
    }
    if (unlisted.empty() && rows.size() != kDays * (kCoursesPerDay + 1))
        unlisted = "the holder has " + std::to_string(rows.size()) + " rows";
    for (int day = 0; day < kDays; ++day)
        for (int i = 0; i < kCoursesPerDay; ++i)
            g_startTimes.insert(QStringLiteral("Course %1 of day %2").arg(i).arg(day),
                                QDateTime::fromSecsSinceEpoch(kFirstDay + day * 86400 + i * 1800, Qt::OffsetFromUTC, 8 * 3600)
                                    .toString(QStringLiteral("hh:mm")));

    std::vector<Figures> tree;
    std::vector<Figures> list;
    for (int run = 0; run < kRuns; ++run) {
        tree.push_back(runTree(rows, run == 0));
        list.push_back(runList(rows, run == 0));
    }
    std::printf("%d courses on %d days (%d list rows), viewport %dx%d, first frame median of %d runs\n", kDays * kCoursesPerDay,
                kDays, int(rows.size()), kViewport.width(), kViewport.height(), kRuns);
    const Figures t = combined(tree);
    const Figures l = combined(list);
    print("CourseTreeWidget", t);
    print("QListView (reference)", l);
    std::printf("ratio tree/list: first frame %.1fx, per frame %.1fx\n", t.firstFrameMs / std::max(l.firstFrameMs, 1e-6),
                t.frameMedianMs / std::max(l.frameMedianMs, 1e-6));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %ld KiB (both views, all runs); whole run %.1f s\n", usage.ru_maxrss, wall.elapsed() / 1000.0);
    BenchGoal::Verdicts goals("bench_scheduleview");
    if (!unlisted.empty()) {
        goals.none("scroll, per frame median / QListView", "the course holder lost courses: " + unlisted);
        goals.none("scroll, per frame p95", "the course holder lost courses");
        return goals.finish();
    }
    if (!t.difference.empty()) {
        std::printf("the tree shows otherwise than the list: %s\n", t.difference.c_str());
        goals.none("scroll, per frame median / QListView", "the tree shows otherwise than the list, " + t.difference);
        goals.none("scroll, per frame p95", "the tree shows otherwise than the list");
        return goals.finish();
    }
    goals.atMost("scroll, per frame median / QListView", l.frameMedianMs > 0 ? t.frameMedianMs / l.frameMedianMs : 0, 3.0,
                 "x");
    goals.atMost("scroll, per frame p95", t.frame95Ms, 16, " ms");
    return goals.finish();
}
