#pragma once

#include <QObject>
#include <QString>

namespace VX {

// What the login window needs of the update checker. Every result arrives later through
// the event loop, never inside the call that starts the check.
class IUpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit IUpdateCheck(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // env: 1 test, 2 production.
    virtual void CheckUpdate(int env) = 0;
    virtual void CheckHotfix() = 0;

signals:
    // need_update true: the updater has been started.
    void sig_checkUpdateSucceed(bool need_update);
    void sig_checkUpdateFailed(int code, QString errMsg);
    void checkHotfixSucceed(bool needUpdate);
    void checkHotfixFailed();
};

} // namespace VX
