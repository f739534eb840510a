// Unpacks a generated package of about 200 MB (2000 small pages and one large media file)
// with the courseware unpacker and with a bare minizip loop that checks nothing; digests the
// package with GetFileMd5 and with the md5sum command; and shows that the unpacker's peak
// memory does not grow with the package (a 50 MB package first, then the 200 MB one, each in
// a child process of its own).

#include "base/fileutility.h"
#include "base/logfront.h"
#include "base/zipunpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>

namespace {

// Both modes print through this stream. Qt::endl flushes after a line, so a child's figure is in
// the pipe before its parent reads it.
QTextStream out(stdout);

// Page-like text: compresses about as well as real HTML.
QByteArray pageText(int size, quint32 seed)
{
    // The fixed seed makes a page's text the same on every run. makePackage passes the page
    // number, so the pages differ from one another while the package stays repeatable.
    QRandomGenerator random(seed);
    static const char* words[] = {"<div class=\"slide\">", "lesson", "</div>", "the", "river", "cells", "<p>",
                                  "</p>", "poem", "scale", "colour", "\n"};
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text += words[random.bounded(12)], text += ' ';
    // The loop stops at the first word that reaches the size and may overshoot it. The cut brings
    // the page to exactly the size asked for, even in the middle of a tag.
    text.resize(size);
    return text;
}

bool addEntry(zipFile zip, const QByteArray& name, const QByteArray& data, int level)
{
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 1)
        != ZIP_OK)
        return false;
    const bool ok = zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
    // The close is the left operand so that it also runs after a failed write; otherwise the entry
    // would stay open in the archive.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// smallFiles pages of 20 KB and one media file of largeMb MB (mostly incompressible).
bool makePackage(const QString& path, int smallFiles, int largeMb)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    // The names use backslashes on purpose, so both unpackers have to turn them into folders. A
    // hundred pages share a folder: page 250 becomes pages\2\page250.html, and 2000 pages fill
    // folders 0 to 19.
    for (int i = 0; ok && i < smallFiles; ++i)
        ok = addEntry(zip, QStringLiteral("pages\\%1\\page%2.html").arg(i / 100).arg(i).toUtf8(),
                      pageText(20 * 1024, quint32(i)), 1);
    zip_fileinfo info{};
    // The media entry stays open across the loop below and is written a megabyte at a time, so
    // building the package never holds the whole file in memory.
    ok = ok && zipOpenNewFileInZip64(zip, "media/lesson.mp4", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1)
                   == ZIP_OK;
    QRandomGenerator random(7);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (int mb = 0; ok && mb < largeMb; ++mb) {
        // fillRange counts 32-bit values, not bytes: 1048576 / 4 = 262144 values fill the whole
        // block. The replacement that follows overwrites the first 256 KB with as many bytes, so
        // the block keeps its size.
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        // A quarter of each block repeats, as in real media.
        chunk.replace(0, chunk.size() / 4, QByteArray(chunk.size() / 4, char(mb)));
        ok = zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    }
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    // zipClose writes the central directory and frees the handle, so it runs whatever happened
    // before; an earlier failure still makes the result false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Reads every entry and writes it out, no checks at all: the floor for the unpacker.
bool bareUnpack(const QString& zipPath, const QString& target)
{
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip)
        return false;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // makePackage stores page names with backslashes, which Linux would take as part of a file
        // name instead of as folders.
        QString relative = QString::fromUtf8(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = target + QLatin1Char('/') + relative;
        // The package holds no entries for folders, so the parent folder has to be made before the
        // file can be opened. mkpath also succeeds when the folder is already there.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        int n = 0;
        // unzReadCurrentFile gives the number of bytes read, 0 at the end of the entry and a
        // negative value on an error; the last two both end the loop.
        while ((n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0)
            file.write(buffer.constData(), n);
        unzCloseCurrentFile(zip);
        ok = unzGoToNextFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return true;
}

// VmHWM is the largest resident memory the process has had so far. It does not fall when memory is
// freed, so two packages measured in one process would blur into each other. Gives -1 when the
// figure cannot be read.
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmHWM:    12345 kB". Dropping the six characters of the label,
        // trimming and splitting at the space leaves 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Child mode: unpack one package and print the peak memory growth.
int unpackChild(const QString& package, const QString& target)
{
    // Taken once Qt is up, so the start of the program is not charged to the unpacker. The figure
    // is 0 if unpacking stays below the peak already reached.
    const qint64 before = peakKb();
    VX::ZipUnpacker::Options options;
    options.backslashSeparates = true;
    if (!VX::ZipUnpacker::Unpack(package, target, options))
        return 1;
    out << (peakKb() - before) << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
    const QStringList args = app.arguments();
    // Must come before the packages are made: a child that missed this branch would build packages
    // and start children of its own. The four arguments are the program, the switch, the package
    // and the target folder.
    if (args.size() == 4 && args.at(1) == QLatin1String("--unpack"))
        return unpackChild(args.at(2), args.at(3));

    // Removes itself with everything below it when main returns, including the folders the
    // children unpacked into.
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.zip"));
    const QString large = dir.filePath(QStringLiteral("large.zip"));
    QElapsedTimer timer;
    timer.start();
    // Unpacked, the pages and the media file add up to 10 + 40 = 50 MB and 40 + 160 = 200 MB. The
    // sizes printed next are those of the compressed files and so come out smaller.
    if (!makePackage(small, 500, 40) || !makePackage(large, 2000, 160)) {
        out << "package not made" << Qt::endl;
        return 1;
    }
    out << "packages made in " << timer.elapsed() << " ms: " << QFileInfo(small).size() / (1024 * 1024) << " MB and "
        << QFileInfo(large).size() / (1024 * 1024) << " MB" << Qt::endl;

    for (int round = 0; round < 2; ++round) {
        const QString ours = dir.filePath(QStringLiteral("ours%1").arg(round));
        const QString bare = dir.filePath(QStringLiteral("bare%1").arg(round));
        VX::ZipUnpacker::Options options;
        options.backslashSeparates = true;
        timer.restart();
        const bool ok = VX::ZipUnpacker::Unpack(large, ours, options);
        const qint64 oursMs = timer.elapsed();
        timer.restart();
        bareUnpack(large, bare);
        const qint64 bareMs = timer.elapsed();
        out << "unpack 200 MB package: courseware unpacker " << oursMs << " ms" << (ok ? "" : " (FAILED)")
            << ", bare minizip loop " << bareMs << " ms" << Qt::endl;
        // Removed after both clocks were read, so deleting 2001 files per folder is not timed and
        // the rounds do not pile up on the disk.
        QDir(ours).removeRecursively();
        QDir(bare).removeRecursively();
    }

    timer.restart();
    const QString digest = VX::FileUtility::GetFileMd5(large);
    const qint64 oursMd5 = timer.elapsed();
    QProcess md5sum;
    timer.restart();
    md5sum.start(QStringLiteral("md5sum"), {large});
    // -1 lifts the default limit of 30 seconds. The time includes starting the process.
    md5sum.waitForFinished(-1);
    const qint64 toolMd5 = timer.elapsed();
    // md5sum prints the digest, then spaces and the path; the part before the first space is the
    // digest.
    const QString toolDigest = QString::fromLatin1(md5sum.readAllStandardOutput().split(' ').first());
    out << "MD5 of the package: GetFileMd5 " << oursMd5 << " ms, md5sum " << toolMd5 << " ms"
        << (digest == toolDigest ? ", same digest" : ", DIGESTS DIFFER") << Qt::endl;

    for (const QString& package : {small, large}) {
        QProcess child;
        // Runs this same program in its child mode, with a target named after the package, such as
        // childsmall, so the two runs do not share a folder.
        child.start(app.applicationFilePath(),
                    {QStringLiteral("--unpack"), package, dir.filePath(QStringLiteral("child") + QFileInfo(package).baseName())});
        child.waitForFinished(-1);
        out << "peak memory growth unpacking " << QFileInfo(package).size() / (1024 * 1024) << " MB: "
            << child.readAllStandardOutput().trimmed() << " KB" << Qt::endl;
    }
    return 0;
}
