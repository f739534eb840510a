#pragma once

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace VX {

// The popup of the group bar: one row per channel.
class ChatGroupDisplayView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowRole = Qt::UserRole + 500;
    static constexpr int kGroupIdRole = Qt::UserRole + 501;

    explicit ChatGroupDisplayView(QWidget* parent = nullptr);

    void fill(const std::map<int, std::string>& groups);
    QListView* listView() const { return m_list; }
    // The button that opens the popup: a press on it closes the popup and stays there, so
    // the button does not open it again at once.
    void setToggleButton(QWidget* button) { m_toggle = button; }

signals:
    void sigClickGroup(int index, uint32_t grpId, QString grpName);
    // However it went: a row chosen, a click outside, the button.
    void popupHidden();

public slots:
    void onItemCliked(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> m_toggle;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
};

// The bar above the chat list that picks the channel the list shows and the panel sends to.
class ChatGroupFilterView : public QWidget {
    Q_OBJECT

public:
    explicit ChatGroupFilterView(QWidget* parent = nullptr);
    ~ChatGroupFilterView() override;

    void setTeacherMode(bool teacherSide);
    void refreshGroups();
    uint32_t currentGroupId() const { return m_currentGroupId; }

    QList<uint32_t> groupIds() const { return m_grpIdList; }
    int currentIndex() const { return m_groupIndex; }
    ChatGroupDisplayView* popup() const { return m_popup; }
    bool isPopupOpen() const { return m_popupOpen; }

signals:
    void sigGroupChanged(uint32_t grpId, QString grpName);

public slots:
    void slotClickGroup(int index, uint32_t grpId, QString grpName);

private:
    void step(int delta);
    void applyArrowRule();
    void onExpandClicked();
    void setExpandLook(bool open);
    QString groupName(uint32_t id) const;

    QList<uint32_t> m_grpIdList;
    int m_groupIndex = 0;
    std::map<int, std::string> m_groups;
    ChatGroupDisplayView* m_popup = nullptr;
    uint32_t m_currentGroupId = 0;
    bool m_popupOpen = false;

    QLabel* m_nameLabel = nullptr;
    QPushButton* m_leftButton = nullptr;
    QPushButton* m_rightButton = nullptr;
    QPushButton* m_expandButton = nullptr;
};

} // namespace VX
