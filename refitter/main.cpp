// The updater program; everything but the application object lives in the refitter library.
#include "refitter/refitterentry.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return VX::RunRefitter(app);
}
