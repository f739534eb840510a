#pragma once

#include "kevrin/http/courseinfo.h"

namespace VX {

class CustomInputDlg;
class MainWindow;

// Asks for a nick name over the main window, sends it to the service and, once accepted,
// keeps it wherever the client holds the name; a prompt raised for a course then enters it.
// An empty course_id means no course waits.
CustomInputDlg* openNickNamePrompt(MainWindow* window, const CourseInfo& course);

} // namespace VX
