#pragma once

// Shared by the schedule view tests: course days, the holders fed from the loopback server,
// and what the trees show. Header only.

#include "apitestserver.h"
#include "clientfixture.h"
#include "coursetestsupport.h"

#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QJsonObject>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace VX::Test {

// 2024-03-10 08:00 in UTC+08:00; day i of a schedule starts i days later.
constexpr qint64 kDay0 = 1710028800;
constexpr qint64 kDaySecs = 86400;

inline QString dayText(int day)
{
    return QDate(2024, 3, 10).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

// One course a day for `days` days from day `first`, ids "d<day>".
inline QList<QJsonObject> coursesOverDays(int days, int first = 0)
{
    QList<QJsonObject> courses;
    for (int day = first; day < first + days; ++day)
        courses << courseJson(QStringLiteral("d%1").arg(day), kDay0 + day * kDaySecs, QStringLiteral("Course %1").arg(day));
    return courses;
}

// The upcoming holder refreshed with exactly these courses from the server.
inline bool loadUpcoming(HttpServer& server, const QList<QJsonObject>& courses)
{
    server.setReply(apiPath(10), HttpScript::text(200, listBody(courses)));
    QSignalSpy done(CourseDataHolder::getInstance(), &CourseDataHolder::refreshFinished);
    CourseDataHolder::getInstance()->refresh();
    return done.wait(5000);
}

inline void dispatchNotice(int id, const QString& body)
{
    WebSocketJobDispatcher::instance()->dispatch(id, body);
}

// A tree shown at a size that holds about one and a half days; initialised by the caller.
template <typename Tree>
std::unique_ptr<Tree> shownTree()
{
    auto tree = std::make_unique<Tree>();
    tree->resize(1100, 300);
    tree->show();
    return tree;
}

// Puts the view at its bottom the way a released slider does.
inline void scrollToBottom(CourseTreeWidget* tree)
{
    QCoreApplication::processEvents();
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    emit tree->verticalScrollBar()->sliderReleased();
}

// Ids of the cards of one shown day, in grid order.
inline QStringList cardIds(const CourseTreeWidget* tree, const QString& date)
{
    QStringList ids;
    if (CourseTreeContentItemWidget* row = tree->contentRow(date)) {
        const auto cards = row->cards();
        for (const CourseInfoBoxWidget* card : cards)
            ids << card->info()->info.course_id;
    }
    return ids;
}

} // namespace VX::Test
