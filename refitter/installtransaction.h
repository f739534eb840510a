#pragma once

#include <QString>
#include <QStringList>

namespace VX {

// Copies an unpacked package over the installation so that it lands whole or not at all:
// every file it replaces is first moved into a backup folder inside the installation, every
// file and folder it adds is noted, and rollback() puts everything back. A folder where the
// package has a file, a file where it has a folder, or a link in the package fails the copy.
class InstallTransaction {
public:
    // The backup folder's name inside the installation; a package may not carry it.
    static const QString BackupFolderName;

    explicit InstallTransaction(const QString& appDir);
    // Rolls back what neither commit() nor rollback() settled.
    ~InstallTransaction();
    InstallTransaction(const InstallTransaction&) = delete;
    InstallTransaction& operator=(const InstallTransaction&) = delete;

    // False at the first failure; the caller then rolls back.
    bool apply(const QString& sourceDir, QString* error);
    // Restores the installation as it was before apply(); false when something stayed changed.
    bool rollback();
    // Keeps the new files and drops the backups.
    void commit();

    bool isOpen() const { return m_open; }

private:
    bool copyTree(const QString& sourceDir, const QString& relative, QString* error);
    bool copyOne(const QString& source, const QString& relative, QString* error);
    QString target(const QString& relative) const;
    QString backup(const QString& relative) const;

    QString m_appDir;
    QString m_backupDir;
    QStringList m_replaced;      // relative paths moved into the backup folder
    QStringList m_createdFiles;  // relative paths that did not exist before
    QStringList m_createdDirs;   // in creation order
    bool m_open = false;
};

} // namespace VX
