#pragma once

#include <QHash>
#include <QString>

class QUrl;

#include <atomic>

namespace VX {

// Process-wide table from endpoint id to server URL, plus the server environment.
class ServerUrlTable {
public:
    enum Env { ENV_RD = 1, ENV_PD = 2 };

    // Built on first use from the "config" file beside the executable, from
    // VX_SERVER_OVERRIDE and from VX_PUSH_OVERRIDE (the push server entry alone).
    static ServerUrlTable* GetInstance();

    // A table of its own: environment from the given config file, every URL sent to
    // serverOverride ("host:port") when that is not empty.
    ServerUrlTable(const QString& configPath, const QString& serverOverride,
                   const QString& pushOverride = QString());

    ServerUrlTable(const ServerUrlTable&) = delete;
    ServerUrlTable& operator=(const ServerUrlTable&) = delete;

    QString GetUrl(int id) const;
    int GetEnv() const;
    void SetEnv(int env);
    bool IsTestEnv() const;
    QString GetEnvName() const;
    QString GetEnvNameLower() const;
    QString GetNetdiskAppName() const;
    QString GetUploadEnvName() const;

    // Key/value lines of a config file; comments and malformed lines left out.
    static QHash<QString, QString> ReadConfigFile(const QString& path);
    // 1 for "ENV" = "rd", else 2.
    static int EnvFromConfig(const QHash<QString, QString>& config);
    // "host:port" or "[v6]:port"; false for anything else.
    static bool ParseServerOverride(const QString& text, QString* authority);
    // Scheme to http and host:port to authority; an entry without scheme becomes authority.
    static QString ApplyServerOverride(const QString& url, const QString& authority);
    // The url sent to the loopback override when one is set, else unchanged: for addresses
    // that are not in the table (the update host).
    QString RedirectUrl(const QString& url) const;
    // True for an http or https URL whose host and port are those of an entry of the table,
    // as the table hands it out (after the override): one of the service's own hosts.
    bool IsServiceHost(const QUrl& url) const;

private:
    void fillTable();

    std::atomic<int> m_environment{ENV_PD};
    QHash<int, QString> m_urls;
    QString m_overrideAuthority;
    QString m_pushOverride;
};

} // namespace VX
