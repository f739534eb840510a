/*
 * Builds an upcoming and a past schedule page in one holder widget and reports what they show for
 * a given course. The lists are read from the data holders, the cards from the widget tree, so a
 * card that lags behind its list shows up as a difference. openSchedule has to run first: until
 * then the schedule readings are empty and the commands are refused. The holder is the parent of
 * the pages and their manager, so closeSchedule takes them all down by deleting it. The device
 * notice is read from the class window and needs none of this.
 */
#include "classclientnotices.h"

#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/mainwindow/schedule/view/courselistbasewidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"
#include "kevrin/mainwindow/schedule/view/scheduleview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ClassClientNotices {

namespace {

// The pages' holder, as the main window's content (the class window is over it in the program).
QPointer<QWidget> g_holder;
// These are guarded pointers: they turn null when the holder deletes its children, and the
// functions below test for that.
QPointer<VX::ScheduleViewV2> g_upcoming;
QPointer<VX::ScheduleViewV2> g_past;
QPointer<VX::ScheduleViewManager> g_manager;

// The first match over all days gives the flag as a number; "none" keeps a missing course apart
// from one whose flag is 0.
QString flagIn(const VX::CourseDataMap& courses, const QString& courseId)
{
    for (const VX::CourseObjects& day : courses) {
        for (const auto& course : day) {
            if (course && course->info.course_id == courseId)
                return QString::number(course->info.flag);
        }
    }
    return QStringLiteral("none");
}

QString cardFlag(VX::ScheduleViewV2* page, const QString& courseId)
{
    VX::CourseTreeWidget* tree = page ? page->listPage()->mainTree() : nullptr;
    if (!tree)
        return QStringLiteral("none");
    for (VX::CourseInfoBoxWidget* card : tree->findChildren<VX::CourseInfoBoxWidget*>()) {
        // A card may have no course object, so that is tested before its id is read.
        if (card->info() && card->info()->info.course_id == courseId)
            return QString::number(card->info()->info.flag);
    }
    return QStringLiteral("none");
}

// The past page's card of the course; null when it holds none.
VX::CourseInfoHistoryBoxBottom* pastCardBottom(const QString& courseId)
{
    VX::CourseTreeWidget* tree = g_past ? g_past->listPage()->mainTree() : nullptr;
    if (!tree)
        return nullptr;
    for (VX::CourseInfoBoxWidget* card : tree->findChildren<VX::CourseInfoBoxWidget*>()) {
        // The cast gives null when the card's lower part is of another kind, so callers treat that
        // like a missing card.
        if (card->info() && card->info()->info.course_id == courseId)
            return qobject_cast<VX::CourseInfoHistoryBoxBottom*>(card->bottom());
    }
    return nullptr;
}

} // namespace

void openSchedule()
{
    // A second call while the pages exist changes nothing; after closeSchedule they can be built
    // anew.
    if (g_holder)
        return;
    g_holder = new QWidget;
    g_upcoming = new VX::ScheduleViewV2(VX::ScheduleViewV2::Upcoming, g_holder);
    g_past = new VX::ScheduleViewV2(VX::ScheduleViewV2::Past, g_holder);
    g_manager = new VX::ScheduleViewManager(g_holder);
    g_manager->setFutureView(g_upcoming);
    g_manager->setHistoryView(g_past);
    // As the content widget: the upcoming page is current and loads, the past page loads beside it.
    g_manager->setCurrentView(g_upcoming);
    g_past->refresh();
    // A course over or changed in the upcoming list changes the past page too.
    if (VX::CourseDataHolder* holder = VX::CourseDataHolder::getInstance()) {
        // With the manager as receiver, Qt drops both connections when it is deleted, even if the
        // data holder lives on.
        QObject::connect(holder, &VX::CourseDataHolder::courseOver, g_manager, &VX::ScheduleViewManager::onCourseOver);
        QObject::connect(holder, &VX::CourseDataHolder::courseUpdated, g_manager,
                         &VX::ScheduleViewManager::onCourseOver);
    }
    auto* layout = new QHBoxLayout(g_holder);
    layout->addWidget(g_upcoming);
    layout->addWidget(g_past);
    g_holder->resize(1600, 700);
    g_holder->show();
}

void closeSchedule()
{
    // Deleting null does nothing, so this may be called without openSchedule or twice.
    delete g_holder;
}

QString scheduleState(const QString& courseId)
{
    if (!g_holder)
        return QString();
    // The past list is reduced to yes or no, its flag is dropped: a course with flag 2 in the
    // upcoming list and on its card gives "upcoming 2 card 2 past no".
    const QString past = flagIn(VX::CoursePagedDataHolder::getInstance()->courseMap(), courseId);
    return QStringLiteral("upcoming %1 card %2 past %3")
        .arg(flagIn(VX::CourseDataHolder::getInstance()->courseMap(), courseId), cardFlag(g_upcoming, courseId),
             past == QLatin1String("none") ? QStringLiteral("no") : QStringLiteral("yes"));
}

QString pastReplayState(const QString& courseId)
{
    VX::CourseInfoHistoryBoxBottom* bottom = pastCardBottom(courseId);
    if (!bottom)
        return QString();
    // Both strings go into one arg call, which fills the places in a single pass, so a caption
    // that contains "%2" is left as it is.
    return QStringLiteral("%1 tip %2").arg(bottom->replayButton()->text(), bottom->replayButton()->toolTip());
}

// `said` is written on the replay path alone and must not be null there; "schedule-past" leaves it
// untouched.
bool handleScheduleCommand(const QStringList& words, const QString& courseId, QString* said)
{
    if (!g_manager)
        return false;
    if (words.value(0) == QLatin1String("schedule-past")) {
        g_manager->setCurrentView(g_past);
        return true;
    }
    if (words.value(0) != QLatin1String("schedule-past-replay"))
        return false;
    // Pressed as a user does: what the card then tells, in its toast.
    VX::CourseInfoHistoryBoxBottom* bottom = pastCardBottom(courseId);
    if (!bottom)
        return false;
    // click() runs directly connected slots before it returns, so a toast they make is already
    // there for the search below. The search takes in every toast under the holder, earlier ones
    // that still exist included.
    bottom->replayButton()->click();
    QStringList toasts;
    for (VX::ToastWidget* toast : g_holder->findChildren<VX::ToastWidget*>())
        toasts << toast->text();
    *said = QStringLiteral("pastreplaytoast ") + toasts.join(QLatin1Char('|'));
    return true;
}

QString deviceNotice(VX::ClassroomWindow* window)
{
    auto* notice = window ? window->findChild<QLabel*>(QStringLiteral("ClassroomDeviceNotice")) : nullptr;
    // isHidden asks about the label itself, not its parents, so a notice still counts while the
    // window around it is not on screen.
    return notice && !notice->isHidden() && !notice->text().isEmpty() ? notice->text() : QStringLiteral("none");
}

} // namespace ClassClientNotices
