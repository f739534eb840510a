#pragma once

// The update file store that the client and the updater read below
// "/client/classroom-pc/": a folder laid out like the paths below that address
// ("update_info", "<version>/<file>", "debug/update_info_qa" and
// "debug/<version>/<file>" for the test environment, "hotfix/..."). Tests may
// put files of their own into it; the service publishes the built version, or
// the built version and a demo next version, into it at start.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace LocalService {

// A zip of plain files (name, bytes), each readable by all and written by its owner.
bool writePackage(const QString& path, const QList<QPair<QByteArray, QByteArray>>& files, QString* error);

class UpdateStore {
public:
    enum class Release {
        Built, // the version the build counts as: nothing to update
        Next,  // and the version after it, a package holding its "version" file
    };

    explicit UpdateStore(const QString& root);

    QString root() const { return m_root; }

    // Writes the manifests of both environments, each entry with the "sha256" of its files,
    // and the next version's package; `force` marks the newest entry "forceUpdate".
    bool publish(Release release, bool force, QString* error) const;

    // The regular file that a path below the store's address names; empty for a path that
    // is not a plain relative one, for folders and for anything outside the store.
    QString filePath(const QString& relative) const;

    // The installed version of the built client (it ships no "version" file).
    static QString builtVersion();
    // The version after `version`: its last part plus one.
    static QString nextVersion(const QString& version);
    // The package file name of a version's patch.
    static QString patchName(const QString& version);

private:
    QString m_root;
};

} // namespace LocalService
