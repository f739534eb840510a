// The client's parts that only a signed-in member needs: the main window, the class window
// and its canvas with the web engine, media and PDF views. The program loads this module the
// first time it opens the main window, so the login window starts without those libraries.
// The program's own lower layers (log, settings, network, room library) are not linked in
// here: the module takes them from the program, so each exists once.

#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/canvas/webengine/packageschemehandler.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/mainwindow/mainwindow.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWidget>

namespace {

bool g_started = false;

} // namespace

// A new main window with no parent. The first call, before any scene or web engine object
// exists, picks the scene graph the program chose at start, registers the package scheme and
// the class parts.
extern "C" Q_DECL_EXPORT QWidget* vxClassroomPartsMainWindow()
{
    if (!g_started) {
        g_started = true;
        if (QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL))
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        VX::PackageSchemeHandler::registerScheme();
        VX::registerClassroomParts();
    }
    return new VX::MainWindow;
}

// At shutdown, after the windows are gone: releases the upload library.
extern "C" Q_DECL_EXPORT void vxClassroomPartsRelease()
{
    VX::FileSystemUploader::release();
}
