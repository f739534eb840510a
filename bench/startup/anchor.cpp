// The start-up benchmark's anchor: a plain widgets program that shows one window of the
// login window's size and reports its start-up like the client does.

#include "base/startupprobe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(332, 458);
    VX::StartupProbe::watch(&window);
    window.show();
    return app.exec();
}
