/*
 * Reads the reward dialogs into short state lines and operates them for a test. The canvas's score
 * object decides the side: a teacher object leads to the gift panel, a student object to the card
 * list or the gift chooser. State is taken from the live widgets and QML properties at each call,
 * and commands go through the same buttons and QML items, so a command's effect shows in a later
 * scoreState(). The one thing remembered between calls is the last banner reported.
 */
#include "classclientscore.h"

#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/score/congratulationwidget.h"
#include "kevrin/classroomwindow/score/scoreteacherobject.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QQmlProperty>
#include <QQuickItem>

namespace ClassClientScore {

namespace {

// Searches depth first through the visual children, since items made by QML delegates need not be
// found among the QObject children. A null root gives null, so a view without a root object needs
// no test by the caller.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A panel that exists but is hidden reads as "none", like no panel at all.
QString teacherState(VX::ScoreTeacherObject* teacher)
{
    VX::ScoreUserGiftWidget* panel = teacher->giftWidget();
    if (!panel || !panel->isVisible())
        return QStringLiteral("none");
    QStringList states;
    // Members who are not in class are left out here, while the row count comes from the table's
    // model, so the two numbers need not agree.
    for (VX::ScoreUserGiftInfoItem* item : teacher->manager()->items()) {
        if (item->isInClass())
            states << item->stateText();
    }
    const QString mode = panel->isDitributeTipsMode() ? QStringLiteral("tips")
                         : panel->isSendCardMode()    ? QStringLiteral("send")
                                                      : QStringLiteral("none");
    return QStringLiteral("panel %1 rows %2 enabled %3 states %4")
        .arg(mode)
        .arg(panel->tableView()->model()->rowCount())
        .arg(panel->mainButton()->isEnabled() ? 1 : 0)
        .arg(states.join(QLatin1Char('|')));
}

// The card list is looked at before the chooser, and within it the target view before the cards,
// so the first that exists decides the line.
QString studentState(VX::ScoreStudentObject* student)
{
    if (VX::ScoreCardListWidget* list = student->cardListWidget()) {
        if (list->targetReachedView())
            return QStringLiteral("target ")
                   + list->targetReachedView()->findChild<QLabel*>(QStringLiteral("ScoreCardListWidget_msg1"))->text();
        // The total comes from the QML root and the flipped count from the widget: 2 flipped of 5
        // gives "cards 2/5" followed by the two label texts. A property that cannot be read counts
        // as 0.
        const int cards = QQmlProperty::read(list->cardRow()->rootObject(), QStringLiteral("cardCount")).toInt();
        return QStringLiteral("cards %1/%2 %3 %4")
            .arg(list->flippedCount())
            .arg(cards)
            .arg(list->currentScoreLabel()->text(), list->remainingScoreLabel()->text());
    }
    if (VX::ScoreChooseGiftWidget* chooser = student->chooseGiftWidget())
        return QStringLiteral("chooser %1")
            .arg(QQmlProperty::read(chooser->carousel()->rootObject(), QStringLiteral("count")).toInt());
    return QStringLiteral("none");
}

} // namespace

void connectPush()
{
    VX::GlobalWebSocketManager::instance()->connectServer();
}

void releasePush()
{
    VX::GlobalWebSocketManager::destroyInstance();
}

// Without a score object both casts give null, and the answer is "none".
QString scoreState(VX::CanvasView* canvas)
{
    VX::ScoreBaseObject* score = canvas->scoreObject();
    if (auto* teacher = qobject_cast<VX::ScoreTeacherObject*>(score))
        return teacherState(teacher);
    if (auto* student = qobject_cast<VX::ScoreStudentObject*>(score))
        return studentState(student);
    return QStringLiteral("none");
}

QString newBanner(VX::CanvasView* canvas)
{
    // A QPointer rather than a plain pointer: it clears when the banner is destroyed, so a later
    // banner at the same address is not mistaken for the old one. A banner still standing is
    // reported once.
    static QPointer<VX::CongratulationWidget> last;
    auto* banner = canvas->findChild<VX::CongratulationWidget*>();
    if (!banner || banner == last)
        return QString();
    last = banner;
    return banner->line()->text();
}

// score-open works for either side, score-main needs the teacher's object, and what follows needs
// the student's. Words that match no command end in false.
bool handleScoreCommand(const QStringList& words, VX::CanvasView* canvas)
{
    const QString command = words.value(0);
    VX::ScoreBaseObject* score = canvas->scoreObject();
    if (command == QLatin1String("score-open")) {
        if (!score)
            return false;
        canvas->onToolbarButtonClicked(501);
        return true;
    }
    if (command == QLatin1String("score-main")) {
        auto* teacher = qobject_cast<VX::ScoreTeacherObject*>(score);
        // click() does nothing on a disabled button, so that case is reported as false instead of
        // passing for a press.
        if (!teacher || !teacher->giftWidget() || !teacher->giftWidget()->mainButton()->isEnabled())
            return false;
        teacher->giftWidget()->mainButton()->click();
        return true;
    }
    auto* student = qobject_cast<VX::ScoreStudentObject*>(score);
    if (!student)
        return false;
    if (command == QLatin1String("score-choose")) {
        VX::ScoreChooseGiftWidget* chooser = student->chooseGiftWidget();
        if (!chooser)
            return false;
        QQuickItem* root = chooser->carousel()->rootObject();
        const int index = words.value(1).toInt();
        // The carousel is turned first and the item clicked after. Neither result is checked here;
        // the confirm button being enabled is what tells whether a gift was chosen.
        QQmlProperty::write(root, QStringLiteral("currentIndex"), index);
        QMetaObject::invokeMethod(root, "clickItem", Q_ARG(QVariant, index));
        if (!chooser->confirmButton()->isEnabled())
            return false;
        chooser->confirmButton()->click();
        return true;
    }
    if (command == QLatin1String("score-flip")) {
        VX::ScoreCardListWidget* list = student->cardListWidget();
        if (!list)
            return false;
        QQuickItem* root = list->cardRow()->rootObject();
        // Goes from scoreCard0 upwards and stops at the first name not found, so the cards must be
        // numbered without gaps. With no card found it still returns true.
        for (int i = 0; QQuickItem* card = findItem(root, QStringLiteral("scoreCard%1").arg(i)); ++i)
            QQmlProperty::write(card, QStringLiteral("flipped"), true);
        return true;
    }
    return false;
}

} // namespace ClassClientScore
