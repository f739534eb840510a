/*
 * Shows a web courseware and obeys commands its page sends over a web channel. Messages arrive as
 * text or as JSON; the text form is parsed and passed to the JSON handler, which closes the
 * courseware, shows the paged board at a given page, or hides it again. boardShown_ records
 * whether the page asked for the board, and isPlaying is derived from it. The teacher's page loads
 * through the base class, while others get an address extended with the member's parameters.
 */
#include "kevrin/classroomwindow/coursewaresource/h5operablecourseware.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>

#include <cmath>
#include <limits>

namespace VX {

namespace {

const QString kCommandPrefix = QStringLiteral("qlm_cw_cmd://");

// A whole number that fits an int; -1 for a missing key, a non-number or a fraction.
int wholeNumberOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined: 3000000000 gives -1, as 2.5 does, while 3.0 gives 3. A real -1 looks the same as
    // a failure, which suits the jump command because it refuses negatives anyway.
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(number);
}

} // namespace

H5OperableCourseware::H5OperableCourseware(ClassMode mode, const CoursewareInfo& info, QWidget* parent)
    : H5CWView(mode, info, parent)
{
    context_ = new WebEngineJsContext(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("context"), context_);
    webView_->page()->setWebChannel(channel_);

    // Only teachers and students reach the page; everybody else watches through the overlay.
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    // If the identity cannot be read, the overlay stays and the page remains out of reach.
    if (frame && frame->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK
        && (local.identity == OrvixSdk::IDENTITY_TEACHER || local.identity == OrvixSdk::IDENTITY_STUDENT))
        overlay_->hide();

    connect(context_, &WebEngineJsContext::recvdMsg, this, &H5OperableCourseware::onCommandReceivedString);
    connect(context_, &WebEngineJsContext::recvdJsonMsg, this, &H5OperableCourseware::onCommandReceived);
    // Each finished load hides the board, so a page starts uncovered and has to send "jump" again.
    connect(webView_, &QWebEngineView::loadFinished, this, &H5OperableCourseware::setBoardViewHidden);
}

void H5OperableCourseware::loadCourseware()
{
    if (ZoneFrameWrapper::getInstance()->IsLocalTeacher()) {
        const QUrl stored(coursewareInfo().original_file_url);
        // This only records what was asked for; the load itself is left to the base class.
        loadedUrl_ = CoursewareSourceUrlMaker::isWebUrl(stored) ? stored : QUrl();
        H5CWView::loadCourseware();
        return;
    }
    QUrl url(coursewareInfo().original_file_url);
    // A replay's page is told so after its own items, before the member's.
    if (PCourseManager::getInstance()->isReplay())
        url = CoursewareSourceUrlMaker::addParameterDirectly(url, QStringLiteral("playback"), QStringLiteral("true"));
    url = CoursewareSourceUrlMaker::makeRoleCommonUrlDirectly(url);
    VXLOG_INFO("web view load url", ":", QStringLiteral("url=%1").arg(redactUrl(url.toString())));
    // loadPage decides whether the address is accepted, and a refusal leaves loadedUrl_ empty.
    loadedUrl_ = loadPage(url) ? url : QUrl();
}

void H5OperableCourseware::onCommandReceivedString(QString msg)
{
    // Text that is not a JSON object after the prefix is removed becomes an empty object, which
    // matches no command and so does nothing.
    msg.remove(kCommandPrefix, Qt::CaseSensitive);
    const QJsonDocument document = QJsonDocument::fromJson(msg.toUtf8());
    onCommandReceived(document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonObject()));
}

void H5OperableCourseware::onCommandReceived(QJsonValue json)
{
    const QJsonObject command = json.isObject() ? json.toObject() : QJsonObject();
    const QString name = command.value(QStringLiteral("command")).toString();
    LayerBoardView* board = layerBoard();
    if (name == QLatin1String("close")) {
        emit shouldClose(static_cast<short>(coursewareId()));
    } else if (name == QLatin1String("jump")) {
        ClassroomWindowAccess* window = currentClassroomWindow();
        // A jump is obeyed only in course mode 0 and is dropped without a log line otherwise.
        if (!window || window->getCourseMode() != 0)
            return;
        const int total = wholeNumberOf(command, QStringLiteral("total"));
        const int current = wholeNumberOf(command, QStringLiteral("current"));
        // A page asks for its pages; more than the cap would lay out an unbounded board.
        if (current < 0 || total <= 0 || total > kMaxJumpPages || !board) {
            VXLOG_INFO("H5OperableCourseware::processJumpToBoard wrong jump cmd", total, current);
            return;
        }
        if (board->isHidden())
            board->show();
        // The page count is set only on a board that has none, so a later jump with another total
        // just turns the page.
        if (board->pageCount() <= 0)
            board->setPageCount(total);
        board->setCurrentPage(current);
        boardShown_ = true;
        emit changeToolBarFaded(false);
    } else if (name == QLatin1String("endjump")) {
        if (board)
            board->hide();
        boardShown_ = false;
        emit changeToolBarFaded(true);
    }
}

void H5OperableCourseware::setBoardViewHidden()
{
    if (LayerBoardView* board = layerBoard()) {
        board->hide();
        boardShown_ = false;
    }
}

// The page counts as playing unless a board exists and a jump has shown it: false after "jump",
// true again after "endjump" or a finished load.
bool H5OperableCourseware::isPlaying() const { return !(layerBoard() && boardShown_); }

void H5OperableCourseware::OnBringToBackground() { webView_->page()->setAudioMuted(true); }

void H5OperableCourseware::OnBringToForeground()
{
    if (webView_->page()->isAudioMuted())
        webView_->page()->setAudioMuted(false);
}

} // namespace VX
