#pragma once

#include <QByteArray>
#include <QString>

namespace VX {

// Static file and folder helpers shared by the client, the updater and the log uploader.
// Symbolic links inside a tree are copied and removed as links, never followed.
class FileUtility {
public:
    FileUtility() = delete;

    // Lower-case hex MD5 of the file; empty when it cannot be opened.
    static QString GetFileMd5(const QString& path);
    static QString GetMd5(const QByteArray& data);
    // Lower-case hex SHA-256 of the file; empty when it cannot be read.
    static QString GetFileSha256(const QString& path);
    // Folders always pass; a missing path never does. Case-sensitive.
    static bool CheckFileMd5(const QString& path, const QString& md5);

    static bool CopyDir(const QString& source, const QString& target, bool overwrite);
    // With overwrite, the old target is kept aside until the copy has succeeded.
    static bool CopyFile(const QString& source, const QString& target, bool overwrite);
    // False when anything (a hidden entry, for one) is left in the folder.
    static bool RemoveDir(const QString& path);
    static bool MakePath(const QString& path);
};

} // namespace VX
