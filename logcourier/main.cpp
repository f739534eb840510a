// The log uploader program; everything but the application object lives in its library.
#include "logcourier/logcourierentry.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return VX::RunLogCourier(app);
}
