#pragma once

#include <QObject>
#include <QTimer>

namespace VX {

class ScriptRunner;

// One move of a deck page: it sends its page call and watches the position reports until
// the page arrived. A command that hears no completing report within its time-out expires.
class PPTScriptCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    explicit PPTScriptCommand(QObject* parent = nullptr);

    bool publishAfter() const { return m_publishAfter; }
    void setPublishAfter(bool publish) { m_publishAfter = publish; }
    QTimer* timeoutTimer() { return &m_timeout; }

    // Sends the page call and starts the time-out.
    void start(ScriptRunner* runner);

signals:
    void finished();
    // No completing report arrived in time.
    void expired();

public slots:
    virtual void run(VX::ScriptRunner* runner);
    // Finishes on any report that asks for publishing.
    virtual void onProgress(int slide, int step, bool report_progress);

protected:
    void finish();

private:
    bool m_publishAfter = true;
    QTimer m_timeout;
};

// Jumps straight to a slide and step; finishes when the page reports exactly that position.
class PPTJumpToCommand : public PPTScriptCommand {
    Q_OBJECT
public:
    PPTJumpToCommand(int slide, int step, QObject* parent = nullptr);
    int slide() const { return m_slide; }
    int step() const { return m_step; }

public slots:
    void run(VX::ScriptRunner* runner) override;
    void onProgress(int slide, int step, bool report_progress) override;

private:
    int m_slide;
    int m_step;
};

// One click forward.
class PPTNextCommand : public PPTScriptCommand {
    Q_OBJECT
public:
    using PPTScriptCommand::PPTScriptCommand;

public slots:
    void run(VX::ScriptRunner* runner) override;
};

// One click back.
class PPTPrevCommand : public PPTScriptCommand {
    Q_OBJECT
public:
    using PPTScriptCommand::PPTScriptCommand;

public slots:
    void run(VX::ScriptRunner* runner) override;
};

} // namespace VX
