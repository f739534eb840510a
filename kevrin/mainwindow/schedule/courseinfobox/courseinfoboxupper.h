#pragma once

#include <QFrame>
#include <QSharedPointer>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace VX {

class CourseInfoObject;
class ElidedTextLabel;
class RoundImgLabel;

// The upper part of a course card: name, invitation code, teacher photo and name, start time.
class CourseInfoBoxUpper : public QFrame {
    Q_OBJECT
public:
    explicit CourseInfoBoxUpper(QWidget* parent = nullptr);

    virtual void fillContent(QSharedPointer<const VX::CourseInfoObject> info);
    virtual bool isUrgent(QSharedPointer<const VX::CourseInfoObject> info) const;
    // Turns the urgent look on for a course that starts soon or has started; never off.
    void updateUrgent(QSharedPointer<const VX::CourseInfoObject> info);
    void setAvatar(const QString& path);

    ElidedTextLabel* courseNameLabel() const { return m_courseNameLabel; }
    ElidedTextLabel* teacherNameLabel() const { return m_teacherNameLabel; }
    RoundImgLabel* avatar() const { return m_avatar; }
    QLabel* inviteLabel() const { return m_inviteLabel; }
    QLabel* timeLabel() const { return m_timeLabel; }
    QLabel* spliter() const { return m_spliter; }
    QVBoxLayout* contentLayout() const { return m_vLayout; }

protected:
    void showEvent(QShowEvent* event) override;

    QHBoxLayout* m_centerHLayout = nullptr;
    QHBoxLayout* m_bottomHLayout = nullptr;
    ElidedTextLabel* m_courseNameLabel = nullptr;
    RoundImgLabel* m_avatar = nullptr;
    ElidedTextLabel* m_teacherNameLabel = nullptr;
    QLabel* m_inviteLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_spliter = nullptr;
    QVBoxLayout* m_vLayout = nullptr;

private:
    bool m_urgentSpacing = false;
};

// The past-course card's upper part: start time and length in place of the invitation
// code, never urgent.
class CourseInfoHistoryBoxUpper : public CourseInfoBoxUpper {
    Q_OBJECT
public:
    explicit CourseInfoHistoryBoxUpper(QWidget* parent = nullptr);

    void fillContent(QSharedPointer<const VX::CourseInfoObject> info) override;
    bool isUrgent(QSharedPointer<const VX::CourseInfoObject> info) const override;

    QLabel* beginTimeLabel() const { return m_beginTimeLabel; }
    QLabel* lengthLabel() const { return m_lengthLabel; }

private:
    QLabel* m_beginTimeLabel = nullptr;
    QLabel* m_lengthLabel = nullptr;
};

} // namespace VX
