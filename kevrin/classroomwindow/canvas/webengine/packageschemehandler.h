#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace VX {

// Serves unpacked courseware packages to the web engine: each folder gets an address of its
// own under the "vxpkg" scheme, and only files inside that folder are handed out. A package
// page so never runs as a file: page that could read the user's other files.
class PackageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static const QByteArray kScheme;

    // Must run before the first web engine object exists (the client calls it when it loads
    // its class parts, tests before their application object).
    static void registerScheme();
    // The handler of the default profile, installed on first use.
    static PackageSchemeHandler* instance();

    // The address of "index.html" of the folder; the same folder always gets the same one.
    QUrl indexUrl(const QString& folder);
    // The file a request would get; empty when it is refused.
    QString filePathFor(const QUrl& url) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    explicit PackageSchemeHandler(QObject* parent);

    QHash<QString, QString> m_folders; // host -> canonical folder
};

} // namespace VX
