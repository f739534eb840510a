#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace VX::Test {

// One entry of a test archive, written with minizip's zip API. Faults are written on purpose.
struct ZipItem {
    QByteArray name;
    QByteArray data;
    // >= 0: made on Unix with this mode (type and permission bits); < 0: made on DOS.
    int unixMode = -1;
    bool dosFolderBit = false;
    // Stored raw with a wrong CRC.
    bool badCrc = false;
    // >= 0: stored raw, the header announcing this size instead of the data's.
    qint64 announcedSize = -1;

    static ZipItem file(const QByteArray& name, const QByteArray& data, int permissions = 0644);
    static ZipItem folder(const QByteArray& name);
    static ZipItem link(const QByteArray& name, const QByteArray& target);
};

using ZipItems = QList<ZipItem>;

// Writes the archive; false when minizip refused something.
bool writeZip(const QString& path, const ZipItems& items);

// The tree below dir, sorted: "a/" for a folder, "a/b.txt=<content>" for a file, with "*"
// appended to the name of a file its owner may execute; "a@" for a link.
QStringList treeOf(const QString& dir);

} // namespace VX::Test

Q_DECLARE_METATYPE(VX::Test::ZipItems)
