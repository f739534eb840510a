#pragma once

#include <QStyledItemDelegate>

#include <memory>

class QPushButton;

namespace VX {

class ScoreUserGiftTableModel;

// Draws the avatar and the state button of a member row; a press on an enabled state
// button asks to remind that member.
class ScoreUserGiftTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kAvatarSide = 34;

    ScoreUserGiftTableDelegate(ScoreUserGiftTableModel* model, QObject* parent = nullptr);
    ~ScoreUserGiftTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The avatar file a cell shows now: its own once downloaded and not being scaled, else
    // the default avatar.
    static QString avatarFileFor(const QVariant& path);
    static QString defaultAvatar();

signals:
    void remindChooseGift(quint32 uid);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void startScaling(const QString& path) const;

    ScoreUserGiftTableModel* m_model = nullptr;
    // Never shown: the skin's rules for its name style the state buttons.
    std::unique_ptr<QPushButton> m_styleButton;
};

} // namespace VX
