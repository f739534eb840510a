#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace VX {

// Where page calls go: a script text and, when asked, its result. The web engine runs them
// on a page; tests record them.
class ScriptRunner {
public:
    using ResultCallback = std::function<void(const QVariant& result)>;

    virtual ~ScriptRunner() = default;
    virtual void runScript(const QString& script, const ResultCallback& callback = ResultCallback()) = 0;
};

} // namespace VX
