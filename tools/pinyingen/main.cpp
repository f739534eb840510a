// Writes the pinyin table from Unihan's readings: pinyingen <Unihan_Readings.txt[.bz2]> <output>
#include "tools/pinyingen/pinyingenerator.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: pinyingen <Unihan_Readings.txt[.bz2]> <output>\n";
        return 2;
    }
    QByteArray unihan;
    QString error;
    if (!VX::PinyinGen::readUnihanFile(args.at(1), unihan, error)) {
        err << "pinyingen: " << error << '\n';
        return 1;
    }
    const QByteArray table = VX::PinyinGen::buildTable(unihan);
    // Written whole or not at all, so a failed run leaves no half table behind.
    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(table) != table.size() || !out.commit()) {
        err << "pinyingen: cannot write " << args.at(2) << ": " << out.errorString() << '\n';
        return 1;
    }
    return 0;
}
