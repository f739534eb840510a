#pragma once

#include "kevrin/classroomwindow/gadget/pk/pkkvhandler.h"

#include <QObject>
#include <QPointer>

#include <QLabel>

namespace VX {

class PKMainWidget;
class ScoreHttpHelper;

// Runs one red-versus-blue contest on the class canvas: follows the store through its
// handler and shows the panel and, at the end, the result card.
class PKObject : public QObject {
    Q_OBJECT
public:
    explicit PKObject(QWidget* canvas);
    ~PKObject() override;

    bool isActive() const { return m_handler->isAvailable(); }
    PKKVHandler* handler() const { return m_handler; }
    PKMainWidget* widget() const { return m_widget; }

    void onMetaUpdated(const PKMetaSyncCmd& meta);
    void onPackageUpdated(int id, const QByteArray& bytes);
    void relayout();
    void updatePosition();
    void showWidget();

    virtual void start() {}
    virtual void finish();
    virtual void addPointForUser(quint32 uid) { Q_UNUSED(uid); }

protected:
    // The canvas this controller runs on; null when its parent is something else.
    QWidget* canvas() const;

    PKKVHandler* m_handler = nullptr;
    QPointer<PKMainWidget> m_widget;
};

class PKTeacherObject : public PKObject {
    Q_OBJECT
public:
    explicit PKTeacherObject(QWidget* canvas);

    void start() override;
    void finish() override;
    void addPointForUser(quint32 uid) override;
    ScoreHttpHelper* scoreHttp() const { return m_scoreHttp; }

public slots:
    void onPkOverGiveScoreNetError();

private:
    ScoreHttpHelper* m_scoreHttp = nullptr;
};

class PKStudentObject : public PKObject {
    Q_OBJECT
public:
    explicit PKStudentObject(QWidget* canvas);
    ~PKStudentObject() override;

    QLabel* groupLabel() const { return m_groupLabel; }
    void onLocalUserInfoUpdated(quint32 uid, const PKUserInfo& info);
    void placeGroupLabel(int x, int y, int panelWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLabel> m_groupLabel;
    // The signed-in student's team, once a record told it.
    int m_ownGroup = -1;
};

} // namespace VX
