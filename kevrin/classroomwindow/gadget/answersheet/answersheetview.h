#pragma once

#include "kevrin/classroomwindow/board/core/layer/multiplepageboardview.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetprotocol.h"
#include "kevrin/common/qml/qmlwidget.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace VX {

class PenEvent;

// The sheet's board: one page per participant.
class AnswerSheetBoardView : public MultiplePageBoardView {
    Q_OBJECT
public:
    using MultiplePageBoardView::MultiplePageBoardView;

    void setPage(int page);
    void setPageCount(int n);

signals:
    void pageChanged(int page);
};

// The veil that darkens the canvas under the sheet.
class AnswerSheetMaskView : public QFrame {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.2;

    explicit AnswerSheetMaskView(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The tag in the top left corner naming the page on show.
class AnswerSheetNameView : public QFrame {
    Q_OBJECT
public:
    explicit AnswerSheetNameView(QWidget* parent);

    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};

// The teacher's floating control panel.
class AnswerSheetMainView : public QmlWidget {
    Q_OBJECT
public:
    explicit AnswerSheetMainView(QWidget* parent);

    void setAction(int action);
    void setPage(int page);
    // Replaces the list of names.
    void setUsers(const AnswerSheetParticipants& participants);

signals:
    void userChanged(int page);
    void closeButtonClicked();
    void startButtonClicked();
    void checkButtonClicked();
    void finishButtonClicked();

public slots:
    void onDragging(int dx, int dy);
};

// The overlay over the whole canvas while a sheet is open, and the sheet's state on every
// client: role, action and page; on the teacher's client it writes the sheet's records.
class AnswerSheetView : public QWidget {
    Q_OBJECT
public:
    enum Role { RoleTeacher = 1, RoleParticipant = 2, RoleOther = 3 };

    explicit AnswerSheetView(QWidget* parent);
    ~AnswerSheetView() override;

    static AnswerSheetParticipants collectParticipants() { return collectAnswerSheetParticipants(); }

    void setRole(int role);
    int role() const { return m_role; }
    void setParticipants(const AnswerSheetParticipants& participants);
    AnswerSheetParticipants participants() const { return m_participants; }
    void createBoardView(int boardId);
    void setAction(int page, int action);
    int action() const { return m_action; }
    int page() const { return m_page; }
    int ownPage() const { return m_ownPage; }
    bool isAnswering() const { return m_action == AnswerSheetAnswering; }
    bool isChecking() const { return m_action == AnswerSheetChecking; }
    bool isActive() const { return m_action != AnswerSheetNone; }

    int addPicture(const QString& source);
    int boardId() const;
    void handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event);
    void notifyUploadSucceeded(int id, const QString& url);
    void handlePenEvent(PenEvent* event);
    void updateNameTip(int page);

    AnswerSheetBoardView* board() const { return m_board; }
    AnswerSheetMainView* mainView() const { return m_mainView; }
    AnswerSheetNameView* nameView() const { return m_nameView; }
    AnswerSheetMaskView* maskView() const { return m_mask; }

signals:
    void actionChanged();

public slots:
    void onUserChanged(int page);
    void onCloseButtonClicked();
    void onStartButtonClicked();
    void onCheckButtonClicked();
    void onFinishButtonClicked();

protected:
    // The overlay covers its parent, the canvas's drawing area, and follows it when it is
    // resized.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildBoard(int boardId);

    quint32 m_localUid = 0;
    int m_ownPage = -1;
    int m_page = -1;
    int m_action = AnswerSheetNone;
    int m_role = RoleOther;
    AnswerSheetParticipants m_participants;
    AnswerSheetMaskView* m_mask = nullptr;
    QPointer<AnswerSheetMainView> m_mainView;
    AnswerSheetNameView* m_nameView = nullptr;
    QPointer<AnswerSheetBoardView> m_board;
};

} // namespace VX
