#pragma once

#include "kevrin/filesystem/notifier/filestatusinfo.h"

#include <QObject>
#include <QString>

namespace VX {

// Turns the push channel's cloud-drive notices into fileStatusUpdated. With a folder set it
// forwards the files directly in that folder and conversion failures of every folder; with
// none it forwards all. GUI thread only.
class FileSystemNotifier : public QObject {
    Q_OBJECT

public:
    explicit FileSystemNotifier(QObject* parent = nullptr);

    // An absolute folder ending with "/"; empty for every folder.
    void setNotifiedPath(const QString& path);
    QString notifiedPath() const { return m_notifiedPath; }

public slots:
    void parseMsgData(int id, QString msgData);

signals:
    void fileStatusUpdated(VX::FileStatusInfo info);

private:
    QString m_notifiedPath;
};

} // namespace VX
