// Writes the pinyin table from Unihan's readings, and optionally its compact form:
// pinyingen <Unihan_Readings.txt[.bz2]> <text output> [<compact output>]
#include "common/core/ppinyinengine.h"
#include "tools/pinyingen/pinyingenerator.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

namespace {

// Written whole or not at all, so a failed run leaves no half table behind.
bool writeWhole(const QString& path, const QByteArray& content, QTextStream& err)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        err << "pinyingen: cannot write " << path << ": " << out.errorString() << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        err << "usage: pinyingen <Unihan_Readings.txt[.bz2]> <text output> [<compact output>]\n";
        return 2;
    }
    QByteArray unihan;
    QString error;
    if (!VX::PinyinGen::readUnihanFile(args.at(1), unihan, error)) {
        err << "pinyingen: " << error << '\n';
        return 1;
    }
    const QByteArray table = VX::PinyinGen::buildTable(unihan);
    QByteArray compact;
    if (args.size() == 4) {
        compact = PPinYinEngine::compactTable(table);
        if (compact.isEmpty()) {
            err << "pinyingen: the table does not fit the compact form\n";
            return 1;
        }
    }
    if (!writeWhole(args.at(2), table, err))
        return 1;
    if (args.size() == 4 && !writeWhole(args.at(3), compact, err))
        return 1;
    return 0;
}
