#pragma once

#include "kevrin/classroomwindow/canvas/ppt/command/scriptrunner.h"

#include <QHash>
#include <QStringList>

// Keeps every page call; a call with a callback gets the answer set for its text, else
// nothing (as a page that never answers).
class RecordingScriptRunner : public VX::ScriptRunner {
public:
    void runScript(const QString& script, const ResultCallback& callback) override
    {
        calls << script;
        if (callback && answers.contains(script))
            callback(answers.value(script));
        else if (callback)
            pending.append({script, callback});
    }

    struct Pending {
        QString script;
        ResultCallback callback;
    };
    QStringList calls;
    QHash<QString, QVariant> answers;
    QList<Pending> pending;
};
