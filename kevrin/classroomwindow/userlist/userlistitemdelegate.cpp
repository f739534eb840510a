/*
 * Paints the member list's cells from the user record behind each index: group and name as text, a
 * role badge after the name of a teacher or assistant, and state columns as small pictures. For a
 * state column, paint() asks pictureOf() for a resource path; an empty path becomes a dash,
 * another path is loaded through the pixmap cache. Cells without a record go to QItemDelegate.
 * editorEvent() records the hovered cell, which paint() later compares with the cell it draws.
 */
#include "kevrin/classroomwindow/userlist/userlistitemdelegate.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>

namespace VX {

namespace {

constexpr int kPictureSize = 20;

// Rows of these two roles get no chat or move-out picture, so those cells show a dash.
bool isTeacherOrAssistant(int identity)
{
    return identity == OrvixSdk::IDENTITY_TEACHER || identity == OrvixSdk::IDENTITY_ASSISTANT;
}

} // namespace

UserListItemDelegate::UserListItemDelegate(QObject* parent) : QItemDelegate(parent) {}

void UserListItemDelegate::setItemModel(UserListItemModel* model)
{
    m_model = model;
}

// Maps a column and the user's state bits to a resource path. An empty string means the action
// does not apply to this user, and paint() then draws a dash.
QString UserListItemDelegate::pictureOf(int column, uint bits, int identity, bool hovered)
{
    const bool onStage = bits & OrvixSdk::USER_STATE_STAGE;
    QString name;
    switch (column) {
    case UserListItemModel::ColumnStage:
        name = onStage ? QStringLiteral("stage_on") : QStringLiteral("stage_off");
        break;
    case UserListItemModel::ColumnAuthorize:
        // Authorisation and microphone depend on being on stage; off stage there is no picture,
        // whatever their own bits say.
        if (!onStage)
            return QString();
        name = (bits & OrvixSdk::USER_STATE_AUTH) ? QStringLiteral("authorized") : QStringLiteral("unauthorized");
        break;
    case UserListItemModel::ColumnMic:
        if (!onStage)
            return QString();
        name = (bits & OrvixSdk::USER_STATE_MIC) ? QStringLiteral("mic_open") : QStringLiteral("mic_close");
        break;
    case UserListItemModel::ColumnChat:
        if (isTeacherOrAssistant(identity))
            return QString();
        name = (bits & OrvixSdk::USER_STATE_CHAT) ? QStringLiteral("allow_speak") : QStringLiteral("prohibit_speak");
        break;
    // Returns early because these names end in "_nor" or "_hover" or have their own hover form, so
    // the common suffix below must not be added.
    case UserListItemModel::ColumnStageSpeak: {
        const bool big = bits & OrvixSdk::USER_STATE_BIG_HEAD;
        if (big)
            name = hovered ? QStringLiteral("btn_facetime_open_hover") : QStringLiteral("btn_facetime_open_nor");
        else
            name = hovered ? QStringLiteral("btn_facetime_hover") : QStringLiteral("btn_facetime_nor");
        return QStringLiteral(":/Image/UserList/%1.png").arg(name);
    }
    case UserListItemModel::ColumnMoveOut:
        if (isTeacherOrAssistant(identity))
            return QString();
        name = QStringLiteral("kickout");
        break;
    default:
        return QString();
    }
    // An open, hovered microphone thus becomes ":/Image/UserList/mic_open_hover.png". Each name
    // set above needs a matching "_hover" picture.
    if (hovered)
        name += QStringLiteral("_hover");
    return QStringLiteral(":/Image/UserList/%1.png").arg(name);
}

QPixmap UserListItemDelegate::cachedPicture(const QString& path)
{
    // The size suffix keeps the scaled copy apart from an entry stored under the plain path. It
    // repeats kPictureSize, so the two must change together.
    const QString key = path + QStringLiteral("_20x20");
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(path);
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void UserListItemDelegate::paintText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& textRect,
                                     const QString& text) const
{
    QStyleOptionViewItem opt = option;
    const QColor colour(QStringLiteral("#2E3D4B"));
    // Set for all three groups so that the text looks the same in an active, inactive or disabled
    // window.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        opt.palette.setColor(group, QPalette::Text, colour);
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Without the selected state, drawDisplay() uses the text colour above and paints no highlight
    // behind it.
    opt.state &= ~QStyle::State_Selected;
    drawDisplay(painter, opt, textRect, text);
}

void UserListItemDelegate::paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QRect& textRect,
                                      const QString& name, const QString& label) const
{
    const int w = QFontMetrics(option.font).boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter, name).width();
    const QRect cell = option.rect;
    // The 12 repeats the name's inset in paint(), and 6 is the gap after the name. In a cell at 0,
    // 0 that is 42 high, a name 50 wide puts the badge at x 68, y 14.
    const QRect badge(cell.left() + 12 + w + 6, cell.top() + (cell.height() - 14) / 2, 30, 14);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setPen(Qt::NoPen);
    const QColor fill(QStringLiteral("#FF9C63"));
    painter->setBrush(fill);
    painter->drawRoundedRect(badge, 4, 4);
    // Squares off the top-left and bottom-right corners, leaving the other two rounded.
    painter->fillRect(QRect(badge.left(), badge.top(), 4, 4), fill);
    // QRect::right() is left + width - 1, hence the + 1: a badge from 68 to 97 gets its square at
    // 94 to 97.
    painter->fillRect(QRect(badge.right() - 4 + 1, badge.bottom() - 4 + 1, 4, 4), fill);
    QFont font = option.font;
    font.setPixelSize(10);
    painter->setFont(font);
    // The shapes were drawn with no pen, so the text needs one set here.
    painter->setPen(QColor(QStringLiteral("#FFFFFF")));
    painter->drawText(badge, Qt::AlignCenter, label);
    painter->restore();
}

void UserListItemDelegate::paintDash(QPainter* painter, const QRect& cell)
{
    painter->save();
    QPen pen(QBrush(QColor(QStringLiteral("#BDBDBD"))), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    const int x = cell.left() + (cell.width() - 16) / 2;
    const int y = cell.top() + (cell.height() - 2) / 2;
    painter->drawLine(QPoint(x, y), QPoint(x + 16, y));
    painter->restore();
}

void UserListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    OrvixSdk::UserInfo user;
    // An index without a user record gets the standard painting with the untouched option.
    if (!UserListItemModel::recordOf(index, &user)) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    const QVariant font = index.data(Qt::FontRole);
    // The row's own font is put into the option, so the text and the badge position are measured
    // with the same font.
    if (font.canConvert<QFont>())
        opt.font = font.value<QFont>();
    painter->save();
    painter->setFont(opt.font);
    const bool hovered = m_hoveredIndex.isValid() && QModelIndex(m_hoveredIndex) == index;
    const QRect cell = opt.rect;
    const int column = index.column();
    if (column == UserListItemModel::ColumnGroup) {
        // An assistant's group name is not shown, even if the record has one.
        const QString text = user.identity == OrvixSdk::IDENTITY_ASSISTANT
                                 ? QStringLiteral("--")
                                 : QString::fromStdString(user.group_name);
        paintText(painter, opt, cell.adjusted(17, 0, 0, 0), text);
    } else if (column == UserListItemModel::ColumnName) {
        const QRect textRect = cell.adjusted(12, 0, 0, 0);
        const QString name = QString::fromStdString(user.nick_name);
        paintText(painter, opt, textRect, name);
        QString badge;
        if (user.identity == OrvixSdk::IDENTITY_ASSISTANT)
            badge = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_ASSISTANT"));
        else if (user.identity == OrvixSdk::IDENTITY_TEACHER)
            badge = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MAIN_SPEAKER"));
        if (!badge.isEmpty())
            paintBadge(painter, opt, textRect, name, badge);
    } else if (column >= UserListItemModel::ColumnStage && column <= UserListItemModel::ColumnMoveOut) {
        const QString path = pictureOf(column, user.state_bits, int(user.identity), hovered);
        if (path.isEmpty()) {
            paintDash(painter, cell);
        } else {
            const QPixmap pixmap = cachedPicture(path);
            // Centres the 20 pixel picture: a cell 60 by 42 gives offsets of 20 and 11.
            const QPoint at(cell.left() + (cell.width() - kPictureSize) / 2,
                            cell.top() + (cell.height() - kPictureSize) / 2);
            painter->drawPixmap(at, pixmap);
        }
    } else {
        // Balances the save() above before the base class paints; the early return keeps the final
        // restore() from running a second time.
        painter->restore();
        QItemDelegate::paint(painter, option, index);
        return;
    }
    painter->restore();
}

QSize UserListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QItemDelegate::sizeHint(option, index);
    OrvixSdk::UserInfo user;
    if (index.column() == UserListItemModel::ColumnName && UserListItemModel::recordOf(index, &user)) {
        QFont font = option.font;
        const QVariant rowFont = index.data(Qt::FontRole);
        if (rowFont.canConvert<QFont>())
            font = rowFont.value<QFont>();
        const QString name = QString::fromStdString(user.nick_name);
        // Adds one pixel per character and 60 for the extras: a 5 character name 40 wide asks for
        // 105. The inset, gap and badge in paintBadge() use 12 + 6 + 30 = 48 of the 60.
        size.setWidth(QFontMetrics(font).boundingRect(name).width() + name.size() + 60);
    }
    return size;
}

bool UserListItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    // Gives null for another model type, and the event then goes straight to the base class.
    auto* userModel = qobject_cast<UserListItemModel*>(model);
    if (userModel && event->type() == QEvent::MouseMove && userModel->IsItemClickable(index)
        && index != QModelIndex(m_hoveredIndex)) {
        const QModelIndex old = m_hoveredIndex;
        // Emitted before the member changes, with the new cell first and the one left second; the
        // latter is invalid if nothing was hovered before.
        emit mouseLeaveIndex(index, old);
        m_hoveredIndex = index;
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}

} // namespace VX
