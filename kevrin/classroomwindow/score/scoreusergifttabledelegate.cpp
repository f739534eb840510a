/*
 * Paints the avatar and state button of each member row and turns mouse events on an enabled
 * button into a remind request. An avatar goes from file to screen in steps: paint picks a file,
 * looks for its scaled pixmap in QPixmapCache and, on a miss, starts a scaling task on the thread
 * pool. When the task ends, the pixmap is cached and the model reports the avatar column changed,
 * which brings paint back to draw it. The delegate keeps no state per row; what it shows comes
 * from the model's roles, the cache and the list of pending tasks.
 */
#include "kevrin/classroomwindow/score/scoreusergifttabledelegate.h"

#include "base/imagescalingtask.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QThreadPool>

namespace VX {

namespace {
// The cache key and the scaling task must both use this size, or paint would look under a key that
// no finished task delivers.
QSize scaledAvatarSize()
{
    return RoundImgLabel::scaledSize(QSize(ScoreUserGiftTableDelegate::kAvatarSide, ScoreUserGiftTableDelegate::kAvatarSide), 2);
}
} // namespace

ScoreUserGiftTableDelegate::ScoreUserGiftTableDelegate(ScoreUserGiftTableModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_styleButton(std::make_unique<QPushButton>())
{
    m_styleButton->setObjectName(QStringLiteral("ScoreUserGiftTableDelegate_btn"));
}

// Defined here because the header only forward-declares QPushButton, and unique_ptr needs the full
// type to delete it.
ScoreUserGiftTableDelegate::~ScoreUserGiftTableDelegate() = default;

QString ScoreUserGiftTableDelegate::defaultAvatar()
{
    return QStringLiteral(":/Image/Content/Nav/default_avatar.png");
}

QString ScoreUserGiftTableDelegate::avatarFileFor(const QVariant& path)
{
    const QString file = path.toString();
    // An invalid value means the model had no path to give. The file test covers an avatar not
    // downloaded yet, and the pending test lets the default picture stand in while the real one is
    // being scaled.
    if (!path.isValid() || file.isEmpty() || !QFileInfo(file).isFile()
        || ImageScalingTask::isPending(ImageScalingTask::cacheKey(file, scaledAvatarSize())))
        return defaultAvatar();
    return file;
}

void ScoreUserGiftTableDelegate::startScaling(const QString& path) const
{
    auto* task = new ImageScalingTask(path, scaledAvatarSize());
    QPointer<ScoreUserGiftTableModel> model(m_model);
    // With the model as context, a signal raised on a pool thread is handled in the model's
    // thread, where QPixmap and its cache may be used; the connection also ends with the model.
    connect(task, &ImageScalingTask::taskFinished, m_model, [model](const QImage& image, const QString& key) {
        QPixmap cached;
        if (!QPixmapCache::find(key, &cached))
            QPixmapCache::insert(key, QPixmap::fromImage(image));
        // Many rows can wait for the same file, above all the default avatar, so the whole avatar
        // column is repainted. With no rows the last index would be -1, hence the count test.
        if (model && model->rowCount() > 0)
            emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, 0));
    });
    QThreadPool::globalInstance()->start(task);
}

void ScoreUserGiftTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    if (index.column() == 0) {
        const QString path = avatarFileFor(index.data(ScoreUserGiftTableModel::AvatarPathRole));
        const QString key = ImageScalingTask::cacheKey(path, scaledAvatarSize());
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap)) {
            // QRect::right() is the last pixel inside, hence the + 1. In a cell 88 wide and 60
            // high at the origin, left is 87 - 15 - 34 + 1 = 39 and top is 13, which leaves 15
            // pixels free on the right.
            const QRect target(option.rect.right() - 15 - kAvatarSide + 1,
                               option.rect.top() + (option.rect.height() - kAvatarSide) / 2, kAvatarSide, kAvatarSide);
            const QPixmap rounded = RoundImgLabel::makeRoundedPixmap(pixmap, QRect(QPoint(0, 0), target.size()));
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(target, rounded);
            painter->restore();
        } else if (!ImageScalingTask::isPending(key)) {
            startScaling(path);
        }
    } else if (index.column() == 2) {
        QStyleOptionButton button;
        // In a cell of 133 by 60 this leaves a button of 93 by 32.
        button.rect = option.rect.adjusted(20, 14, -20, -14);
        button.text = index.data(ScoreUserGiftTableModel::StateTextRole).toString();
        button.state = QStyle::State_Raised;
        if (index.data(ScoreUserGiftTableModel::CanRemindRole).toBool())
            button.state |= QStyle::State_Enabled;
        button.palette = m_styleButton->palette();
        // A widget that is never shown isn't polished by itself, so its style rules have to be
        // applied before it can serve as a pattern.
        m_styleButton->ensurePolished();
        QStyle* style = QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, m_styleButton.get());
    }
    // The base class draws the name in column 1. The model has no display text for the other two
    // columns, so no words land on the avatar or button.
    QStyledItemDelegate::paint(painter, option, index);
}

bool ScoreUserGiftTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                             const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The role is read afresh at each event, so a cell stops sending requests as soon as its item
    // no longer allows a reminder.
    if (index.column() == 2 && index.data(ScoreUserGiftTableModel::CanRemindRole).toBool()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        emit remindChooseGift(index.data(ScoreUserGiftTableModel::UidRole).toUInt());
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace VX
