/*
 * Checks that a course object takes over its whole record, that replacing the record emits none of
 * its signals, and that the course types can travel through queued connections. Records are
 * compared through courseFields(), so one comparison covers the listed fields together. For the
 * queued case a Sender emits each type once and a Receiver stores what the event loop delivers.
 */
#include "testenvironment.h"

#include "coursetestsupport.h"

#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QSignalSpy>
#include <QtTest>

using namespace VX;
using VX::Test::courseFields;
using VX::Test::fullCourse;

namespace {

// Sends and takes the course types, their signatures spelled as the program spells them.
class Sender : public QObject {
    Q_OBJECT
signals:
    // SIGNAL and SLOT compare signatures as text, and a queued connection looks up the argument
    // type by that same text. Adding or dropping VX:: here would change what is tested and stop
    // the connects below from matching.
    void course(CourseInfo info);
    void mate(MateInfo mate);
    void object(QSharedPointer<const VX::CourseInfoObject> object);
    void answer(QSharedPointer<VX::CourseMateResponse> answer);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    CourseInfo course;
    MateInfo mate;
    QSharedPointer<const CourseInfoObject> object;
    // Stays null until the event loop runs; the test uses it to tell when the queue has been
    // worked off.
    QSharedPointer<CourseMateResponse> answer;

public slots:
    void takeCourse(CourseInfo value) { course = value; }
    void takeMate(MateInfo value) { mate = value; }
    void takeObject(QSharedPointer<const VX::CourseInfoObject> value) { object = value; }
    void takeAnswer(QSharedPointer<VX::CourseMateResponse> value) { answer = value; }
};

} // namespace

class TstCourseInfoObject : public QObject {
    Q_OBJECT

private slots:
    void constructorCopiesEveryField()
    {
        const CourseInfo source = fullCourse(1);
        CourseInfoObject object(source);
        QCOMPARE(courseFields(object.info), courseFields(source));
        QCOMPARE(object.parent(), nullptr);

        QObject owner;
        // The owner deletes the child when it leaves scope, so the child is on the heap and has no
        // delete here.
        auto* child = new CourseInfoObject(CourseInfo(), &owner);
        QCOMPARE(child->parent(), &owner);
        QCOMPARE(child->info.class_type, -1);
    }

    void setInfoCopiesEveryFieldSilently()
    {
        CourseInfoObject object(fullCourse(1));
        QList<QSignalSpy*> spies;
        // Signals given as text let one loop cover different argument lists. A misspelt signature
        // would give a spy that counts nothing and so passes unnoticed, so the text must follow
        // the class exactly.
        for (const char* signal : {SIGNAL(updated()), SIGNAL(deleted()), SIGNAL(almostStart()),
                                   SIGNAL(alreadyStart()), SIGNAL(over()),
                                   SIGNAL(mateHttpUpdated(QSharedPointer<VX::CourseMateResponse>))})
            spies << new QSignalSpy(&object, signal);

        const CourseInfo next = fullCourse(2);
        object.setInfo(next);
        QCOMPARE(courseFields(object.info), courseFields(next));
        // A default record clears everything back, class_type to -1.
        object.setInfo(CourseInfo());
        QCOMPARE(courseFields(object.info), courseFields(CourseInfo()));
        // Counted after both setInfo() calls, so a zero covers the filled record and the default
        // one.
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
    }

    // Once a course object has been made, the course types cross queued connections made by
    // signature text, under the names those signatures spell (plain or with the namespace).
    void courseTypesCrossQueuedConnections()
    {
        // Has to stay ahead of the connects, and is also the object sent below.
        const auto made = QSharedPointer<CourseInfoObject>::create(fullCourse(4));
        Sender sender;
        Receiver receiver;
        // A queued connect fails when an argument type is not registered, so this checks the
        // registration as well as the signature.
        QVERIFY(connect(&sender, SIGNAL(course(CourseInfo)), &receiver, SLOT(takeCourse(CourseInfo)),
                        Qt::QueuedConnection));
        QVERIFY(connect(&sender, SIGNAL(mate(MateInfo)), &receiver, SLOT(takeMate(MateInfo)), Qt::QueuedConnection));
        QVERIFY(connect(&sender, SIGNAL(object(QSharedPointer<const VX::CourseInfoObject>)), &receiver,
                        SLOT(takeObject(QSharedPointer<const VX::CourseInfoObject>)), Qt::QueuedConnection));
        QVERIFY(connect(&sender, SIGNAL(answer(QSharedPointer<VX::CourseMateResponse>)), &receiver,
                        SLOT(takeAnswer(QSharedPointer<VX::CourseMateResponse>)), Qt::QueuedConnection));

        const CourseInfo info = fullCourse(5);
        MateInfo mate;
        mate.net_path = QStringLiteral("/mine/a.pptx");
        auto reply = QSharedPointer<CourseMateResponse>::create();
        reply->mate_info = mate;
        emit sender.course(info);
        emit sender.mate(mate);
        emit sender.object(made);
        emit sender.answer(reply);
        // Still null right after the emits, which proves that delivery was queued and not direct.
        QVERIFY(!receiver.answer);
        // Queued calls to one receiver arrive in the order they were emitted. The answer was
        // emitted last, so the other three values are there too.
        QTRY_VERIFY(receiver.answer);
        QCOMPARE(courseFields(receiver.course), courseFields(info));
        QCOMPARE(receiver.mate.net_path, mate.net_path);
        // The same address: the shared pointer crossed the queue, the course object was not
        // copied.
        QCOMPARE(receiver.object.data(), made.data());
        QCOMPARE(receiver.answer->mate_info.net_path, mate.net_path);
    }
};

VX_TEST_CORE_MAIN(TstCourseInfoObject)
#include "tst_courseinfoobject.moc"
