#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QUrl;
class QVBoxLayout;

namespace VX {

class CourseInfoObject;
class RoundCornerMark;

// The lower bar of a course card: the course's main courseware, which its host may choose.
class CourseInfoBoxBottom : public QFrame {
    Q_OBJECT
public:
    explicit CourseInfoBoxBottom(QWidget* parent = nullptr);

    virtual void fillContent(QSharedPointer<const VX::CourseInfoObject> info);
    // readOnly: the signed-in user does not host the course.
    void setMate(const QString& netPath, bool readOnly);
    void setMateIcon(int coursewareType);

    QPushButton* coursewareButton() const { return m_cwBtn; }
    QPushButton* arrowButton() const { return m_midBtn; }
    QLabel* iconLabel() const { return m_iconLabel; }
    RoundCornerMark* dot() const { return m_dot; }

protected:
    QHBoxLayout* m_hLayout = nullptr;
    QPushButton* m_cwBtn = nullptr;
    QPushButton* m_midBtn = nullptr;
    QLabel* m_iconLabel = nullptr;
    RoundCornerMark* m_dot = nullptr;
    QVBoxLayout* m_vLayout = nullptr;

private:
    bool m_iconInLayout = false;
};

// The history card's lower bar: course report and replay in place of the courseware, each
// telling in a toast why it does not open when it cannot.
class CourseInfoHistoryBoxBottom : public CourseInfoBoxBottom {
    Q_OBJECT
public:
    // Makes the window that shows a report page; tests give one that loads nothing.
    using ReportViewFactory = std::function<QWidget*(const QUrl& url)>;

    explicit CourseInfoHistoryBoxBottom(QWidget* parent = nullptr);

    void fillContent(QSharedPointer<const VX::CourseInfoObject> info) override;
    // An empty factory brings back the web view.
    static void setReportViewFactory(ReportViewFactory factory);

    QPushButton* reportButton() const { return m_reportBtn; }
    QPushButton* replayButton() const { return m_replayBtn; }
    QString reportUrl() const { return m_reportUrl; }
    QString reportTitle() const { return m_reportTitle; }
    QString noReportReason() const { return m_noReportReason; }
    QString noReplayReason() const { return m_noReplayReason; }

signals:
    void sigStartBtnClicked();

public slots:
    void slotShowCourseReport();

private slots:
    void onReplayClicked();

private:
    void layoutButtons();
    // The list area that holds the card's row: the toasts go there.
    QWidget* toastParent();

    QString m_reportUrl;
    QString m_reportTitle;
    QString m_noReportReason;
    QString m_noReplayReason;
    QPushButton* m_reportBtn = nullptr;
    QLabel* m_splitter = nullptr;
    QPushButton* m_replayBtn = nullptr;
};

} // namespace VX
