#pragma once

// What the class client program shows beside the class: the schedule's pages as the main window
// holds them, and the notices of the class window.
//
// With --schedule, once signed in, it makes the upcoming and the past page with their manager as
// the main window's content does, and prints "schedule upcoming <flag|none> card <flag|none>
// past <yes|no>" whenever that changes: the course's flag in the upcoming list, the flag of its
// card on the upcoming page, and whether the past list holds it; and "pastreplay <caption> tip
// <tool tip>" of the replay button of its card on the past page. Commands: "schedule-past" (the
// past page shown, as the bar's button does), "schedule-past-replay" (that replay button
// pressed; prints "pastreplaytoast <the toasts over the pages, joined by |>").
//
// Line (as "devicenotice <text|none>" when it changes): the class window's device notice.

#include <QString>
#include <QStringList>

namespace VX {
class ClassroomWindow;
}

namespace ClassClientNotices {

void openSchedule();
// Before the application object goes.
void closeSchedule();
// Empty before openSchedule.
QString scheduleState(const QString& courseId);
// Empty while the past page holds no card of the course.
QString pastReplayState(const QString& courseId);
// False when the command does not apply now; `said` the line to print, if any.
bool handleScheduleCommand(const QStringList& words, const QString& courseId, QString* said);

QString deviceNotice(VX::ClassroomWindow* window);

} // namespace ClassClientNotices
