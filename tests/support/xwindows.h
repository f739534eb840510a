#pragma once

// Another program's windows on the test's X display, driven as a user drives them: xdotool moves
// the pointer, clicks and types through the X server, and the program sees ordinary input.
// Pictures of a window come from the screen. Header only; needs an X display (the tests'
// Xvfb) and xdotool.

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace VX::Test::XWindows {

struct Window {
    QString id;
    QString name;
    QRect geometry;
};

inline bool available()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool and returns what it printed; `ok` says whether it succeeded.
inline QByteArray xdotool(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const bool done = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
                      && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return process.readAllStandardOutput();
}

// A window's place on the screen and its title.
inline Window describe(const QString& id)
{
    Window window;
    window.id = id;
    window.name = QString::fromUtf8(xdotool({QStringLiteral("getwindowname"), id}).trimmed());
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const QList<QByteArray> lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() != 2)
            continue;
        if (pair.at(0) == "X")
            x = pair.at(1).toInt();
        else if (pair.at(0) == "Y")
            y = pair.at(1).toInt();
        else if (pair.at(0) == "WIDTH")
            width = pair.at(1).toInt();
        else if (pair.at(0) == "HEIGHT")
            height = pair.at(1).toInt();
    }
    window.geometry = QRect(x, y, width, height);
    return window;
}

// The mapped windows of a process (its top-level windows on screen), largest first.
inline QList<Window> windowsOf(qint64 pid)
{
    QList<Window> windows;
    const QList<QByteArray> ids =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
            .split('\n');
    for (const QByteArray& id : ids) {
        if (!id.trimmed().isEmpty())
            windows << describe(QString::fromLatin1(id.trimmed()));
    }
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.geometry.width() * a.geometry.height() > b.geometry.width() * b.geometry.height();
    });
    return windows;
}

// The process's mapped window with this title, or one with an empty id.
inline Window windowNamed(qint64 pid, const QString& name)
{
    for (const Window& window : windowsOf(pid)) {
        if (window.name == name)
            return window;
    }
    return Window();
}

// The pointer to a point of a window (in its own coordinates), in two steps so that the widget
// under it sees the pointer come in.
inline bool hover(const Window& window, const QPoint& at)
{
    const QPoint screen = window.geometry.topLeft() + at;
    bool ok = false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.x() - 3),
             QString::number(screen.y() - 3)},
            &ok);
    if (!ok)
        return false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.x()), QString::number(screen.y())},
            &ok);
    return ok;
}

// A left click at a point of a window.
inline bool click(const Window& window, const QPoint& at)
{
    if (!hover(window, at))
        return false;
    bool ok = false;
    xdotool({QStringLiteral("click"), QStringLiteral("1")}, &ok);
    return ok;
}

// Typed into whatever has the keyboard focus.
inline bool type(const QString& text)
{
    bool ok = false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}, &ok);
    return ok;
}

inline bool key(const QString& name)
{
    bool ok = false;
    xdotool({QStringLiteral("key"), name}, &ok);
    return ok;
}

// What the screen shows where the window lies.
inline QImage grab(const Window& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    const QRect r = window.geometry;
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Saves what the screen shows of the window as path; false when nothing was grabbed or written.
inline bool saveShot(const Window& window, const QString& path)
{
    const QImage shot = grab(window);
    return !shot.isNull() && shot.save(path);
}

} // namespace VX::Test::XWindows
