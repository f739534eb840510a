#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"

#include "base/logfront.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr uint kMetaKeyBase = 0x01000000;

} // namespace

CoursewareBaseWidget::CoursewareBaseWidget(ClassMode mode, const CoursewareInfo& info, QWidget* parent)
    : QFrame(parent), m_mode(mode), m_info(info)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A zip package of a slide deck is its own package.
    if (m_info.type == CoursewarePpt && m_info.original_file_url.endsWith(QLatin1String("zip"))
        && m_info.zip_file_url.isEmpty())
        m_info.zip_file_url = m_info.original_file_url;
    m_fileName = m_info.file_name;
    VXLOG_INFO(QStringLiteral("cw_info_=%1").arg(logValueToString(m_info)));
}

CoursewareBaseWidget::~CoursewareBaseWidget()
{
    if (!m_pendingBoardCommands.isEmpty())
        VXLOG_WARNING(m_fileName + QStringLiteral(": pending board sync event not processed!!"));
}

void CoursewareBaseWidget::setOperable(bool operable) { m_info.operable = operable; }

void CoursewareBaseWidget::setPenOperable(bool operable) { m_info.pen_operable = operable; }

void CoursewareBaseWidget::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* state = dynamic_cast<const CWStateSyncCmd*>(cmd.get()))
        m_info.zorder = static_cast<quint16>(state->cw_zorder);
}

bool CoursewareBaseWidget::handleStateCommand(const QVector<std::shared_ptr<BaseCmd>>& cmds)
{
    // The stored list replaces what waited before it.
    m_pendingBoardCommands = cmds;
    return false;
}

void CoursewareBaseWidget::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd) { applyStateZOrder(cmd); }

void CoursewareBaseWidget::handleBoardSyncCommand(const std::shared_ptr<BaseCmd>& cmd)
{
    if (cmd)
        m_pendingBoardCommands.append(cmd);
}

void CoursewareBaseWidget::Sync() {}

void CoursewareBaseWidget::OnCWConverted(const QString& url) { m_info.converted_file_url = url; }

void CoursewareBaseWidget::Pause() {}

void CoursewareBaseWidget::Resume() {}

void CoursewareBaseWidget::OnBringToForeground() {}

void CoursewareBaseWidget::OnBringToBackground()
{
    VXLOG_INFO(QStringLiteral("mode_=%1,board_view_=%2")
                   .arg(static_cast<int>(m_mode))
                   .arg(reinterpret_cast<quintptr>(m_boardView), 0, 16));
    if (m_mode == ClassModeLive)
        Pause();
}

void CoursewareBaseWidget::CloseContext() {}

bool CoursewareBaseWidget::isPlaying() const { return false; }

void CoursewareBaseWidget::setContentWidget(QWidget* widget)
{
    m_contentWidget = widget;
    if (widget)
        m_layout->addWidget(widget);
}

void CoursewareBaseWidget::setCanvasSize(const QSize& size) { setGeometry(0, 0, size.width(), size.height()); }

void CoursewareBaseWidget::UpdateMetaData(const CoursewareInfo& newInfo)
{
    VXLOG_INFO(QStringLiteral("cw_info.file_name=%1").arg(newInfo.file_name));
    const bool hadNoConversion = m_info.converted_file_url.isEmpty();
    m_info = newInfo;
    if (hadNoConversion && !newInfo.converted_file_url.isEmpty())
        OnCWConverted(newInfo.converted_file_url);
}

void CoursewareBaseWidget::bringToFront()
{
    if (m_info.zorder >= currentZOrder())
        return;
    m_info.zorder = nextZOrder();
    Sync();
}

void CoursewareBaseWidget::DoReplayPause(bool pause)
{
    Q_UNUSED(pause);
    if (!m_boardView)
        VXLOG_INFO("break on this line");
}

void CoursewareBaseWidget::removeSyncState()
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    room->KVDelete(m_info.id);
    room->KVDelete(kMetaKeyBase + m_info.id);
}

void CoursewareBaseWidget::removeBoardObject(quint16 key) { Q_UNUSED(key); }

int CoursewareBaseWidget::addPicture(const QString& pathOrUrl)
{
    Q_UNUSED(pathOrUrl);
    return -1;
}

void CoursewareBaseWidget::addPictureToBoard(const QString& pathOrUrl) { addPicture(pathOrUrl); }

bool CoursewareBaseWidget::canAddPicture() const
{
    return m_info.type != CoursewareAudio && m_info.type != CoursewareVideo && m_info.type != CoursewareHtml;
}

void CoursewareBaseWidget::addMediaObject(int type, const QString& url, const QString& name)
{
    Q_UNUSED(type);
    Q_UNUSED(url);
    Q_UNUSED(name);
}

void CoursewareBaseWidget::notifyUploadSucceeded(int id, const QString& url)
{
    Q_UNUSED(id);
    Q_UNUSED(url);
}

void CoursewareBaseWidget::customEvent(QEvent* event)
{
    if (event->type() != PenEvent::PenEventType) {
        QFrame::customEvent(event);
        return;
    }
    // Without a board the pen has nothing to write on.
}

void CoursewareBaseWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    bringToFront();
    QFrame::mousePressEvent(event);
}

} // namespace VX
