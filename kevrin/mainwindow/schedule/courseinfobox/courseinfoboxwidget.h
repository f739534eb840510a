#pragma once

#include "kevrin/http/courseresponse.h"

#include <QFrame>
#include <QSharedPointer>

class QParallelAnimationGroup;

namespace VX {

class CourseInfoBoxBottom;
class CourseInfoBoxUpper;
class CourseInfoBoxUpperMask;
class CourseInfoObject;
class CustomAroundShadowEffect;

// One upcoming course as a card: it follows its course object, turns urgent when the course
// is about to start or has started, offers the enter button on hover and lets the course's
// host choose the main courseware.
class CourseInfoBoxWidget : public QFrame {
    Q_OBJECT
public:
    explicit CourseInfoBoxWidget(QWidget* parent = nullptr);

    virtual void initContent(QSharedPointer<const VX::CourseInfoObject> info);
    virtual void updateUrgent();
    virtual void createMask();

    QSharedPointer<const CourseInfoObject> info() const { return m_info; }
    CourseInfoBoxUpper* upper() const { return m_upper; }
    CourseInfoBoxUpperMask* mask() const { return m_mask; }
    CourseInfoBoxBottom* bottom() const { return m_bottom; }
    CustomAroundShadowEffect* shadow() const { return m_shadow; }

signals:
    void infoBoxDeleted();

public slots:
    void onOptionMate();
    void onSetMateReply(QSharedPointer<VX::CourseMateResponse> resp);
    void onSetMateNetError(int code, QString msg);
    void slotCourseInfoUpdated();
    void slotAlreadyStart();
    void slotAlmostStart();
    void slotPhotoDownloadFinished();
    void slotCourseOver();
    void slotMateSelected(QString ownerId, QString netPath, bool isPublic);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The lower bar of an upcoming card.
    virtual CourseInfoBoxBottom* createBottom();
    // The upper part over the lower bar, left-aligned, without margins or spacing.
    void setupLayout();
    void fillContent(QSharedPointer<const VX::CourseInfoObject> info);
    void updateUI();

    CourseInfoBoxUpper* m_upper = nullptr;
    CourseInfoBoxUpperMask* m_mask = nullptr;
    CourseInfoBoxBottom* m_bottom = nullptr;

    // The list area that holds the card's row: the toasts go there.
    QWidget* toastParent();

private:
    void initShadow();
    void downloadTeacherPhoto();

    CustomAroundShadowEffect* m_shadow = nullptr;
    QParallelAnimationGroup* m_hoverInGroup = nullptr;
    QParallelAnimationGroup* m_hoverOutGroup = nullptr;
    QSharedPointer<const CourseInfoObject> m_info;
};

// The past-course card: name, teacher, start and length; a report and a replay button and
// a replay button on hover. It stays in its row whatever becomes of the course.
class CourseInfoHistoryBoxWidget : public CourseInfoBoxWidget {
    Q_OBJECT
public:
    explicit CourseInfoHistoryBoxWidget(QWidget* parent = nullptr);

    void initContent(QSharedPointer<const VX::CourseInfoObject> info) override;
    void createMask() override;

public slots:
    void OnClickWatchReplay();
};

// A card for a course: a history card when kind has bit 2 set, else an upcoming one.
CourseInfoBoxWidget* createCourseInfoBox(QSharedPointer<const VX::CourseInfoObject> info, int kind, QWidget* parent);

} // namespace VX
