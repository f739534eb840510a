// The client's parts that only a signed-in member needs: the main window, the class window
// and its canvas with the web engine, media and PDF views. The program loads this module the
// first time it opens the main window, so the login window starts without those libraries.
// The program's own lower layers (log, settings, network, room library) are not linked in
// here: the module takes them from the program, so each exists once.

#include "base/webenginesandbox.h"
#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/predownload/maincoursewarecachemanager.h"
#include "kevrin/mainwindow/schedule/courseinfobox/coursedownloadmanager.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWidget>

namespace {

bool g_started = false;

} // namespace

// A new main window with no parent. The first call, before any scene or web engine object
// exists, picks the scene graph the program chose at start, registers the package scheme and
// the class parts. As root the web engine starts without its sandbox, which cannot run there.
extern "C" Q_DECL_EXPORT QWidget* vxClassroomPartsMainWindow()
{
    if (!g_started) {
        g_started = true;
        VX::WebEngineSandbox::prepare();
        if (QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL))
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        VX::PackageSchemeHandler::registerScheme();
        VX::registerClassroomParts();
    }
    return new VX::MainWindow;
}

// At shutdown, after the windows are gone and before the log, the HTTP thread and the
// application object: ends the parts' process-wide transfers, which would otherwise end as
// statics after main has returned, logging into a log that is gone.
extern "C" Q_DECL_EXPORT void vxClassroomPartsShutdown()
{
    if (!g_started)
        return;
    VX::MainCoursewareCacheManager::stopAll();
    VX::CourseDownloadManager::getInstance()->shutdown();
}

// At shutdown, after the log has stopped: releases the upload library.
extern "C" Q_DECL_EXPORT void vxClassroomPartsRelease()
{
    VX::FileSystemUploader::release();
}
