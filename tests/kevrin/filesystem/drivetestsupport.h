#pragma once

// Set-up shared by the cloud-drive widget tests: the client against a local HTTP server, a
// signed-in user, the window that takes refusals, and a folder of local files to upload.
// Header only.

#include "clientfixture.h"
#include "httpserver.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/upload/filesystemuploader.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace VX::Test {

class DriveTestClient {
public:
    // From initTestCase.
    bool start()
    {
        if (!m_files.isValid() || !m_service.start())
            return false;
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        VX::registerResponseErrorWindow(&m_window);
        if (!VX::UserConfig::CreateInstance(QStringLiteral("13900000002")))
            return false;
        VX::UserConfig::GetInstance()->SetUid(4000000002u);
        return true;
    }

    // From cleanupTestCase.
    void stop()
    {
        VX::FileSystemUploader::release();
        VX::UserConfig::DestroyInstance();
        VX::unregisterResponseErrorWindow(&m_window);
        m_service.stop();
    }

    // From cleanup: the toasts over the window and its sign-outs go.
    void reset()
    {
        qDeleteAll(m_window.findChildren<VX::ToastWidget*>());
        m_window.logouts.clear();
    }

    HttpServer& server() { return m_service.server(); }
    MainWindowStandIn& window() { return m_window; }
    int requests(const QByteArray& path) { return requestsTo(server(), path).size(); }

    // A local file of the folder; empty when it could not be written.
    QString write(const QString& name, const QByteArray& content = "content")
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    QString folder() const { return m_files.path(); }

private:
    LocalService m_service;
    MainWindowStandIn m_window;
    QTemporaryDir m_files;
};

// The shared upload list emptied, for a test that counts its rows.
inline void emptyUploadList()
{
    VX::FileSystemUploadTableModel* list = VX::FileSystemUploadTableModel::instance();
    while (list->rowCount() > 0)
        list->remove(0);
}

// A folder opened by a table with the server answering the listing with `body`; true once
// the model took the answer or its failure.
inline bool listThrough(VX::FileSystemTableView* view, HttpServer& server, const QByteArray& body,
                        const QString& folder = QStringLiteral("/"), bool isPublic = false, int status = 200)
{
    server.setReply("/netdisk/cd_pc", HttpScript::text(status, body));
    QSignalSpy done(view->tableModel(), &VX::FileSystemTableModel::pathChanged);
    QSignalSpy failed(view->tableModel(), &VX::FileSystemTableModel::netError);
    view->cdDir(folder, isPublic);
    return QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, 5000);
}

// Before each upload case: the shared upload list empty, no requests recorded, and every file
// registered held by the service at once (code 0).
inline void freshUploads(HttpServer& server)
{
    emptyUploadList();
    server.clearRequests();
    server.setReply("/netdisk/upload_file", HttpScript::text(200, "{\"code\":0,\"msg\":\"\"}"));
}

// The row of the entry with that name, -1 when the listing has none.
inline int rowOfName(const VX::FileSystemTableModel* model, const QString& name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->itemAt(row)->name == name)
            return row;
    }
    return -1;
}

} // namespace VX::Test
