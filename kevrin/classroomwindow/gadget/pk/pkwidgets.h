/*
 * Declares the widgets of a two-team contest shown over a classroom canvas: a panel that slides, a
 * strip inside it with scores and bars, a user table for each team and a card with the result.
 * Contest packages and user records enter through PKMainWidget, whose strip offers updateUI for
 * the contest state and gives access to both tables. In each table, a view holds a model and a
 * sort and filter proxy, which share the roles in PKTableRole. The tables get a parent of their
 * own, so their lifetime is not tied to the strip's.
 */
#pragma once

#include "kevrin/classroomwindow/gadget/pk/pkkvhandler.h"
#include "kevrin/room/zoneframewrapper.h"

#include "base/widgets/masklayerwidget.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace VX {

// Item roles the team tables sort and filter by.
enum PKTableRole {
    // The values start above Qt::UserRole (256) to stay clear of the roles Qt defines for itself;
    // the model and the proxy must agree on them.
    PKUidRole = Qt::UserRole + 1,     // 257
    PKPointsRole = Qt::UserRole + 2,  // 258
    PKOnlineRole = Qt::UserRole + 3,  // 259
};

// "scaled w" of the contest widgets: w, or more on a screen wider than the reference one.
int pkScaled(int width, const QWidget* widget);

class PKGroupTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        quint32 uid = 0;
        // A default row has 0xFF (255), the largest value the field can hold, until a group is
        // set.
        quint8 group = 0xFF;
        quint16 praise_count = 0;
        QString name;
        bool online = true;
    };

    explicit PKGroupTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void addUsers(const QVector<PKUserInfo>& users);
    void updateUser(const PKUserInfo& info);
    // Returned by value: the caller gets a snapshot that later changes to the model do not reach,
    // and writing to it leaves the table as it is.
    QVector<Row> rows() const { return m_rows; }

public slots:
    void onRemoteUserAdd(VX::UserInfo user);
    void onDelUser(VX::UserInfo user);

private:
    int rowOf(quint32 uid) const;

    QVector<Row> m_rows;
};

// Qt hands both overrides positions in the source model, so they can read the PKTableRole values
// from it directly, without mapping.
class PKGroupTableSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class PKGroupTableView : public QTableView {
    Q_OBJECT
public:
    explicit PKGroupTableView(QWidget* parent);

    void addUsers(const QVector<PKUserInfo>& users);
    void updateUser(const PKUserInfo& info);
    PKGroupTableModel* tableModel() const { return m_model; }
    // Proxy rows differ from model rows once sorted or filtered; convert an index with
    // mapToSource() before using it with tableModel().
    PKGroupTableSortFilter* proxy() const { return m_proxy; }

private:
    void sortByPoints();

    PKGroupTableModel* m_model = nullptr;
    PKGroupTableSortFilter* m_proxy = nullptr;
};

// The strip with the two team buttons, the scores and the score bars.
class PKProgressWidget : public QFrame {
    Q_OBJECT
public:
    // The tables go onto `tableParent` (the canvas).
    PKProgressWidget(QWidget* tableParent, QWidget* parent);
    ~PKProgressWidget() override;

    void updateUI(const PKMetaSyncCmd& meta);
    void updateTeamMessage(int group);
    void updateProgress();
    void setRedScore(int score);
    void setBlueScore(int score);

    int barSpan() const { return m_span; }
    QFrame* redBar() const { return m_redBar; }
    QFrame* blueBar() const { return m_blueBar; }
    QPushButton* redButton() const { return m_redButton; }
    QPushButton* blueButton() const { return m_blueButton; }
    QLabel* redScoreLabel() const { return m_redScoreLabel; }
    QLabel* blueScoreLabel() const { return m_blueScoreLabel; }
    QLabel* redArrow() const { return m_redArrow; }
    QLabel* blueArrow() const { return m_blueArrow; }
    PKGroupTableView* redTable() const { return m_redTable; }
    PKGroupTableView* blueTable() const { return m_blueTable; }
    QPropertyAnimation* redAnimation() const { return m_redAnimation; }
    QPropertyAnimation* blueAnimation() const { return m_blueAnimation; }

signals:
    void clicked();

public slots:
    void onUserTableButtonClicked(int group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QFrame* m_redBar = nullptr;
    QFrame* m_blueBar = nullptr;
    QPushButton* m_redButton = nullptr;
    QPushButton* m_blueButton = nullptr;
    QPropertyAnimation* m_redAnimation = nullptr;
    QPropertyAnimation* m_blueAnimation = nullptr;
    QLabel* m_redScoreLabel = nullptr;
    QLabel* m_blueScoreLabel = nullptr;
    // Guarded pointers, because the tables belong to `tableParent`: if that goes first, these turn
    // null instead of dangling, so check them before use.
    QPointer<PKGroupTableView> m_redTable;
    QPointer<PKGroupTableView> m_blueTable;
    int m_redScore = 0;
    int m_blueScore = 0;
    QLabel* m_redArrow = nullptr;
    QLabel* m_blueArrow = nullptr;
    int m_span = 0;
};

// The contest panel at the top centre of the canvas; it slides up out of sight and back.
class PKMainWidget : public QFrame {
    Q_OBJECT
public:
    explicit PKMainWidget(QWidget* canvas);

    PKProgressWidget* progress() const { return m_progress; }
    QPushButton* toggle() const { return m_toggle; }
    // Read from the position rather than from a flag: y = -1 already counts as in and y = 0 does
    // not, so the answer can change while a slide is running.
    bool isToggledIn() const { return y() < 0; }

    void onNewPackageAdded(const PKKVPackage& package);
    void onUserInfoUpdated(const PKUserInfo& record);

    // Slide length in ms; shortened by tests.
    static int& slideMs();

signals:
    void signalOnToggleOut();
    void signalOnToggleIn();
    void clicked();

public slots:
    void onToggleBtnClicked();
    void toggleIn();
    void onToggleInFinished();
    void toggleOut();
    void onToggleOutFinished();

private:
    // `finished` is text and not a member pointer, so the compiler does not catch a misspelt name
    // in it.
    void slideTo(int y, const char* finished);

    PKProgressWidget* m_progress = nullptr;
    QPushButton* m_toggle = nullptr;
};

// The card with the contest's result, shown for three seconds. Result 0 red won, 1 blue
// won, 2 tie.
class PKResultWidget : public MaskLayerWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 265;

    PKResultWidget(int result, int redScore, int blueScore, QWidget* parent);

    // How long the card shows; shortened by tests.
    static int& lifetimeMs();

signals:
    void resultTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_image = nullptr;
};

} // namespace VX
