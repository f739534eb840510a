/*
 * Turns the live state of a class window into short strings and turns command words into calls on
 * the window's own panels and managers. The state functions build their text afresh on each call,
 * so two results can be compared to see whether anything changed, and long content is reduced to a
 * digest. A missing window, canvas or panel gives an empty or "none" result, or a refused command.
 * The one thing remembered between calls is the set of toasts already reported.
 */
#include "classclientlink.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/boardcwview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/room/zoneframewrapper.h"

#include "boardcanonical.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <map>

namespace ClassClientLink {

namespace {

QString digest(const QByteArray& text)
{
    // Twelve hex digits are 48 bits of the hash: enough to tell two contents apart in a printed
    // line, while the content itself can't be read back.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(12));
}

// Holds addresses as keys; newToasts takes an entry out when its toast dies, so a later toast at
// the same address counts as new.
QSet<VX::ToastWidget*> g_toastsSeen;

// A stroke as every screen holds it: its points travel in rounded canvas units, so a stroke's
// own screen and the others differ in the last digit of a point; its points are counted, the
// rest of it (creator, width, colour, visibility) is kept. Other items stay whole.
QByteArray strokeContent(const QByteArray& line)
{
    const int path = line.indexOf(" path=");
    const int after = line.indexOf(" visible=");
    // A missing " visible=" gives -1, which is below any found path, so the last test covers that
    // case as well.
    if (!line.startsWith("stroke") || path < 0 || after < path)
        return line;
    const QByteArray points = line.mid(path + 6, after - path - 6);
    // Points are parted by single spaces, so " path=1,2 3,4 5,6 visible=1" has two spaces and
    // becomes " points=3 visible=1". An empty path has to be caught apart, or it would count as
    // one point.
    return line.left(path) + " points=" + QByteArray::number(points.isEmpty() ? 0 : points.count(' ') + 1)
        + line.mid(after);
}

} // namespace

QString rightsState()
{
    VX::ZoneFrameWrapper* room = VX::ZoneFrameWrapper::getInstance();
    OrvixSdk::IZoneFrame* frame = room->getZoneFrame();
    if (!frame)
        return QString();
    // The ordered map sorts by uid, so the same members with the same bits give the same string
    // whatever order they were reported in.
    std::map<uint32_t, uint32_t> bits;
    OrvixSdk::UserInfo self;
    if (frame->GetLocalUserInfo(&self) == OrvixSdk::RESULT_OK)
        bits[self.uid] = self.state_bits;
    std::map<uint32_t, OrvixSdk::UserInfo> others;
    // An entry for the own uid in this map replaces the bits taken above. When either query fails,
    // its members are just left out.
    if (frame->GetUserMap(&others) == OrvixSdk::RESULT_OK) {
        for (const auto& entry : others)
            bits[entry.first] = entry.second.state_bits;
    }
    QStringList parts;
    for (const auto& entry : bits)
        parts << QStringLiteral("%1:%2").arg(entry.first).arg(entry.second);
    return parts.join(QLatin1Char(','));
}

QString chatState(VX::CanvasView* canvas)
{
    auto* panel = qobject_cast<VX::PublicChatView*>(canvas ? canvas->chatView() : nullptr);
    // "none" means there is no list to read; an empty list gives a count of 0 and the digest of no
    // text.
    if (!panel || !panel->display())
        return QStringLiteral("none");
    QByteArray rows;
    int count = 0;
    for (const VX::ChatDisplayView::StoredMessage& m : panel->display()->shown()) {
        if (m.type == VX::ChatDisplayView::SystemChatMessage)
            continue;
        ++count;
        rows += QByteArray::number(m.uid) + ':' + m.text.toUtf8() + '\n';
    }
    return QStringLiteral("%1 %2").arg(count).arg(digest(rows));
}

QString unsentChats(VX::CanvasView* canvas)
{
    auto* panel = qobject_cast<VX::PublicChatView*>(canvas ? canvas->chatView() : nullptr);
    if (!panel || !panel->display())
        return QStringLiteral("none");
    const QString failed = VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SEND_FAILED"));
    const QList<VX::ChatDisplayView::StoredMessage> rows = panel->display()->shown();
    QStringList texts;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).unsent)
            continue;
        // The bound is tested first because an unsent row may be the last one. The notice is
        // recognised by its localised text, in the row directly below.
        const bool told = i + 1 < rows.size() && rows.at(i + 1).type == VX::ChatDisplayView::SystemChatMessage
                          && rows.at(i + 1).text == failed;
        texts << rows.at(i).text + (told ? QString() : QStringLiteral(" (no notice)"));
    }
    return texts.isEmpty() ? QStringLiteral("none") : texts.join(QLatin1Char('|'));
}

QString boardState(VX::CanvasView* canvas)
{
    if (!canvas)
        return QString();
    for (VX::CoursewareBaseWidget* view : canvas->coursewares()) {
        auto* board = qobject_cast<VX::BoardCWView*>(view);
        // Coursewares of other kinds, and boards without a scene yet, are passed over; the first
        // board with a scene gives the result.
        if (board && board->plainBoard() && board->plainBoard()->scene()) {
            const QByteArray text = BoardCanonical::board(board->plainBoard()->scene());
            int strokes = 0;
            QByteArray content;
            for (const QByteArray& line : text.split('\n')) {
                // The digest is taken over the reduced lines, so clients whose stroke points
                // differ by rounding still agree on it.
                content += strokeContent(line) + '\n';
                strokes += line.startsWith("stroke") ? 1 : 0;
            }
            return QStringLiteral("%1 %2").arg(strokes).arg(digest(content));
        }
    }
    return QStringLiteral("none");
}

int boardTool()
{
    return VX::BoardViewManager::getInstance()->toolMode();
}

QStringList newToasts(VX::ClassroomWindow* window)
{
    QStringList out;
    if (!window)
        return out;
    for (VX::ToastWidget* toast : window->findChildren<VX::ToastWidget*>()) {
        // A hidden toast is skipped without being recorded, so it is still reported once it
        // becomes visible.
        if (!toast->isVisible() || g_toastsSeen.contains(toast))
            continue;
        g_toastsSeen.insert(toast);
        // By the time destroyed is emitted the toast part of the object is gone, so the lambda
        // uses the pointer as a key and doesn't dereference it.
        QObject::connect(toast, &QObject::destroyed, [toast] { g_toastsSeen.remove(toast); });
        out << toast->text();
    }
    return out;
}

// Words are read with value(), which gives an empty string past the end, so a short command needs
// no length check. True means the call was made, not that its effect was confirmed.
bool handleLinkCommand(const QStringList& words, VX::ClassroomWindow* window)
{
    const QString command = words.value(0);
    VX::CanvasView* canvas = window ? window->canvasView() : nullptr;
    if (command == QLatin1String("chat")) {
        auto* panel = qobject_cast<VX::PublicChatView*>(canvas ? canvas->chatView() : nullptr);
        if (!panel)
            return false;
        // The text arrives split into words and is put together again with one space between them.
        panel->onInputSent(words.mid(1).join(QLatin1Char(' ')));
        return true;
    }
    if (command == QLatin1String("grant")) {
        VX::ZoneFrameWrapper* room = VX::ZoneFrameWrapper::getInstance();
        const uint uid = words.value(1).toUInt();
        const QString right = words.value(2);
        // Anything other than "1", a missing word included, withdraws the right.
        const bool on = words.value(3) == QLatin1String("1");
        if (right == QLatin1String("stage"))
            room->SetUserCtlValue(uid, {OrvixSdk::USER_STATE_STAGE}, on);
        else if (right == QLatin1String("pen"))
            room->SetUserPenState(uid, on);
        else if (right == QLatin1String("auth"))
            room->SetUserAuthorized(uid, on);
        else if (right == QLatin1String("mic"))
            room->SetUserMicState(uid, on);
        else
            return false;
        return true;
    }
    if (command == QLatin1String("board-tool")) {
        VX::MainToolbarView* bar = canvas ? canvas->toolBar() : nullptr;
        // isVisible is also false when a parent of the bar is hidden, so a tool can't be picked
        // from a bar the user wouldn't see.
        if (!bar || !bar->isVisible())
            return false;
        bar->selectTool(words.value(1).toInt());
        return true;
    }
    return false;
}

} // namespace ClassClientLink
