#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>
#include <QVector>

namespace VX {

class ScoreUserGiftInfoItem;

// The in-class members of the reward flow: avatar, name and state columns.
class ScoreUserGiftTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { AvatarPathRole = Qt::UserRole + 1, StateTextRole, CanRemindRole, UidRole };

    explicit ScoreUserGiftTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setItems(const QVector<ScoreUserGiftInfoItem*>& items);
    QVector<quint32> inClassUids() const;
    QStringList photoUrls() const;
    // The temp-folder file an avatar URL is saved as; empty while nobody is signed in.
    static QString avatarPath(const QString& photoUrl);

signals:
    void userCountChanged(int currentCount);

public slots:
    void onItemStateChanged();
    void onItemInClassChanged(bool inClass);

private slots:
    void onItemDestroyed(QObject* object);

private:
    QList<ScoreUserGiftInfoItem*> rows() const;
    void connectItem(ScoreUserGiftInfoItem* item);

    QSet<ScoreUserGiftInfoItem*> m_items;
};

} // namespace VX
