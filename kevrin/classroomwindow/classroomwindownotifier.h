#pragma once

#include "kevrin/http/scorerecords.h"

#include <QObject>

namespace VX {

class ClassroomWindow;

// Process-wide: tells the rest of the program that a class window appeared, closed, was
// closed by a forced logout or saw its class end.
class ClassroomWindowNotifier : public QObject {
    Q_OBJECT
public:
    static ClassroomWindowNotifier* getInstance();

    // Follows a newly made window until it closes.
    void setCurrentWindow(ClassroomWindow* window);

signals:
    void currentClassroomWindowChanged(const VX::ClassroomWindow* wnd);
    void classroomWindowClosed();
    void closeForforceLogout();
    void classroomCourseOver();
    void chooseGiftDidFinish(VX::AvailableGiftInfo info);

private:
    ClassroomWindowNotifier();
    ~ClassroomWindowNotifier() override;

    bool m_forceClose = false;
};

} // namespace VX
