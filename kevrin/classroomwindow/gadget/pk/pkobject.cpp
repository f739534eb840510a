/*
 * Runs a contest on the canvas up to its result card, with a shared base and separate teacher and
 * student roles. Store changes enter through onMetaUpdated and onPackageUpdated, go into the
 * handler and reach the panel's tables through signals connected in the base constructor. The
 * teacher's side deals the teams, adds points on praise and at the end sends the winners off for
 * scoring and deletes the stored records. The student's side keeps a team badge beside the panel.
 * The panel and the badge are held by guarded pointers because their parent can delete them first.
 */
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace VX {

namespace {

const QString kRedBadge = QStringLiteral("PKRedTeamLabel");
const QString kBlueBadge = QStringLiteral("PKBlueTeamLabel");
constexpr int kCardTop = 172;
constexpr int kToastMs = 3000;

int screenWidthOf(const QWidget* widget)
{
    // A window has no handle until its native window exists, hence the fall back to the primary
    // screen and then to the reference width.
    QScreen* screen = widget && widget->window()->windowHandle() ? widget->window()->windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : ReferenceScreenSize.width();
}

} // namespace

PKObject::PKObject(QWidget* canvas) : QObject(canvas)
{
    m_handler = new PKKVHandler(this);
    m_widget = new PKMainWidget(canvas);
    m_widget->hide();
    connect(m_handler, &PKKVHandler::newPackageAdded, m_widget.data(), &PKMainWidget::onNewPackageAdded);
    connect(m_handler, &PKKVHandler::userInfoUpdated, m_widget.data(), &PKMainWidget::onUserInfoUpdated);
}

PKObject::~PKObject()
{
    // The panel is a child of the canvas, not of this object, so it has to be released here unless
    // the canvas has already deleted it.
    if (m_widget)
        m_widget->deleteLater();
}

QWidget* PKObject::canvas() const
{
    QObject* owner = parent();
    // The class is matched by its meta-object name, so its header is not needed; the cast relies
    // on that class being a widget.
    return owner && owner->inherits("VX::CanvasView") ? static_cast<QWidget*>(owner) : nullptr;
}

void PKObject::onMetaUpdated(const PKMetaSyncCmd& meta)
{
    // Stored even when the contest is not available, since that flag is what makes isActive false
    // and onPackageUpdated drop later packages.
    m_handler->setMeta(meta);
    if (!meta.available)
        return;
    if (!m_widget)
        return;
    m_widget->progress()->updateUI(m_handler->meta());
    if (m_widget->parentWidget() && m_widget->parentWidget()->inherits("VX::CanvasView")) {
        updatePosition();
        m_widget->show();
    }
}

void PKObject::onPackageUpdated(int id, const QByteArray& bytes)
{
    if (!m_handler->isAvailable()) {
        VXLOG_INFO("contest package dropped: contest closed", id);
        return;
    }
    m_handler->updatePackage(id, bytes);
}

void PKObject::updatePosition()
{
    if (!m_widget || !m_widget->parentWidget())
        return;
    // Centres the panel: a 1000 pixel canvas and a 596 pixel panel give x = 500 - 298 = 202. A
    // negative y means the panel is slid up and is kept; otherwise it rests at 5, the same place
    // toggleOut slides to.
    const int x = m_widget->parentWidget()->width() / 2 - m_widget->width() / 2;
    const int y = m_widget->y() < 0 ? m_widget->y() : 5;
    m_widget->move(x, y);
}

void PKObject::showWidget()
{
    if (!m_widget || !m_widget->parentWidget() || !m_widget->parentWidget()->inherits("VX::CanvasView"))
        return;
    updatePosition();
    m_widget->show();
}

void PKObject::relayout()
{
    if (m_widget && m_widget->parentWidget() && m_widget->parentWidget()->inherits("VX::CanvasView")
        && m_widget->isVisible())
        updatePosition();
}

void PKObject::finish()
{
    if (QWidget* board = canvas()) {
        const int red = m_handler->groupScore(0);
        const int blue = m_handler->groupScore(1);
        // 0 means red won, 1 blue and 2 a tie, the codes PKResultWidget expects; 3 against 5 gives
        // 1.
        const int result = red < blue ? 1 : red == blue ? 2 : 0;
        auto* card = new PKResultWidget(result, red, blue, board);
        // The top offset grows with the screen width: at twice the reference width the card sits
        // at 344. Multiplying before dividing keeps the integer result from losing the fraction
        // early.
        card->move(board->width() / 2 - card->width() / 2, kCardTop * screenWidthOf(board) / ReferenceScreenSize.width());
        card->show();
    }
    PKGroupTable::instance()->clear();
}

// ---------------------------------------------------------------------------
// Teacher

PKTeacherObject::PKTeacherObject(QWidget* canvas) : PKObject(canvas)
{
    m_scoreHttp = new ScoreHttpHelper(this);
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_on_user_praised, this,
            [this](uint uid) { addPointForUser(uid); });
    connect(m_scoreHttp, &ScoreHttpHelper::pkOverGiveScoreNetError, this, &PKTeacherObject::onPkOverGiveScoreNetError);
}

void PKTeacherObject::start()
{
    // Pushing raises newPackageAdded for the packages, so the team tables are filled before the
    // panel is shown.
    m_handler->pushUserInfo();
    showWidget();
}

void PKTeacherObject::addPointForUser(quint32 uid)
{
    m_handler->addPoint(uid);
    if (m_widget)
        m_widget->progress()->updateUI(m_handler->meta());
}

void PKTeacherObject::finish()
{
    // The base part has to run first: it reads the scores for the card, and removeAll sets them
    // back to zero.
    PKObject::finish();
    ClassroomWindowAccess* window = currentClassroomWindow();
    if (!window || window->getCourseInfo().can_give_score == 0) {
        m_handler->removeAll();
        return;
    }
    // Taken before removeAll, which empties the packages the winners are read from.
    const QVector<quint32> winners = m_handler->winners();
    window = currentClassroomWindow();
    if (window && window->getCourseInfo().can_give_score != 0 && !winners.isEmpty()) {
        m_scoreHttp->pkOverGiveScore(window->getCourseInfo().course_id, QList<quint32>(winners.begin(), winners.end()));
        m_handler->removeAll();
        m_handler->markUnavailable();
        if (m_widget)
            m_widget->deleteLater();
        // deleteLater leaves the guarded pointer set until the event loop deletes the panel, so it
        // is cleared by hand to keep later calls off a widget that is going away.
        m_widget = nullptr;
        return;
    }
    // A tie comes here too, as winners() is then empty: the records are deleted, no score is sent
    // and the panel stays.
    m_handler->removeAll();
}

void PKTeacherObject::onPkOverGiveScoreNetError()
{
    if (QWidget* board = canvas())
        ToastWidget::showToast(board, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SEND_CARD_NET_ERROR_V2")),
                               kToastMs);
}

// ---------------------------------------------------------------------------
// Student

PKStudentObject::PKStudentObject(QWidget* canvas) : PKObject(canvas)
{
    connect(m_handler, &PKKVHandler::localUserInfoUpdated, this,
            [this](const PKUserInfo& info) { onLocalUserInfoUpdated(info.uid, info); });
    if (m_widget)
        m_widget->installEventFilter(this);
}

PKStudentObject::~PKStudentObject()
{
    // The badge is a child of the canvas, so it does not go away with this object by itself.
    if (m_groupLabel)
        m_groupLabel->deleteLater();
}

void PKStudentObject::onLocalUserInfoUpdated(quint32 uid, const PKUserInfo& info)
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return;
    VX_SOFT_ASSERT(uid == user->GetUid() && "PKStudent::onLocalUserInfoUpdated wrong uid");
    // Kept for the Show branch of eventFilter, which sets the team wording when the record came
    // while the panel was hidden.
    m_ownGroup = info.group;
    const QString name = info.group == 0 ? kRedBadge : kBlueBadge;
    if (m_groupLabel) {
        m_groupLabel->setObjectName(name);
        // Style rules that select by object name are not applied again on a rename, so the badge
        // is unpolished and polished to take the new look.
        m_groupLabel->style()->unpolish(m_groupLabel);
        m_groupLabel->style()->polish(m_groupLabel);
        m_groupLabel->update();
    } else {
        m_groupLabel = new QLabel(qobject_cast<QWidget*>(parent()));
        m_groupLabel->setFixedSize(34, 34);
        m_groupLabel->setObjectName(name);
    }
    // There is no visible panel to stand beside yet; the badge is placed when the panel's Show
    // event arrives.
    if (!m_widget || m_widget->isHidden()) {
        m_groupLabel->hide();
        return;
    }
    placeGroupLabel(m_widget->x(), m_widget->y(), m_widget->width());
    m_widget->progress()->updateTeamMessage(info.group);
}

void PKStudentObject::placeGroupLabel(int x, int y, int panelWidth)
{
    if (!m_groupLabel)
        return;
    // Red stands left of the panel and blue right of it, with a gap of 10. For a panel at x 200
    // that is 596 wide, the 34 pixel badge goes to 156 or to 806.
    if (m_groupLabel->objectName() == kRedBadge) {
        m_groupLabel->move(x - m_groupLabel->width() - 10, y);
        m_groupLabel->show();
    } else if (m_groupLabel->objectName() == kBlueBadge) {
        m_groupLabel->move(x + panelWidth + 10, y);
        m_groupLabel->show();
    } else {
        m_groupLabel->hide();
    }
}

bool PKStudentObject::eventFilter(QObject* watched, QEvent* event)
{
    // The slide animation changes the panel's position step by step, so following Move events
    // keeps the badge beside it during a slide as well.
    if (m_groupLabel && m_widget && watched == m_widget && event->type() == QEvent::Move) {
        const QPoint at = static_cast<QMoveEvent*>(event)->pos();
        placeGroupLabel(at.x(), at.y(), m_widget->width());
    }
    // A record that came before the panel showed (a full sync gives the packages first).
    if (m_groupLabel && m_widget && watched == m_widget && event->type() == QEvent::Show) {
        placeGroupLabel(m_widget->x(), m_widget->y(), m_widget->width());
        m_widget->progress()->updateTeamMessage(m_ownGroup);
    }
    // The events are only observed; returning false lets the panel handle them as usual.
    return false;
}

} // namespace VX
