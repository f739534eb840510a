#include "testenvironment.h"

#include "coursetestsupport.h"

#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;
using VX::Test::courseFields;
using VX::Test::fullCourse;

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
        auto* child = new CourseInfoObject(CourseInfo(), &owner);
        QCOMPARE(child->parent(), &owner);
        QCOMPARE(child->info.class_type, -1);
    }

    void setInfoCopiesEveryFieldSilently()
    {
        CourseInfoObject object(fullCourse(1));
        QList<QSignalSpy*> spies;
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
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
    }

    // The holders, trees and cards share one object; it goes with the last of them.
    void sharedUntilTheLastHolderLetsGo()
    {
        auto first = QSharedPointer<CourseInfoObject>::create(fullCourse(3));
        QPointer<CourseInfoObject> watch(first.data());
        QSharedPointer<const CourseInfoObject> card = first;
        first->info.flag = 2;
        QCOMPARE(card->info.flag, 2);
        first.reset();
        QVERIFY(watch);
        QTest::ignoreMessage(QtDebugMsg, "destroy CourseInfoObject");
        card.reset();
        QVERIFY(!watch);
    }

    // The card hands the main-courseware answer through the object; the type crosses
    // queued connections too.
    void mateAnswerReachesListenersQueued()
    {
        CourseInfoObject object(fullCourse(4));
        QSignalSpy direct(&object, &CourseInfoObject::mateHttpUpdated);
        QSharedPointer<CourseMateResponse> received;
        connect(&object, &CourseInfoObject::mateHttpUpdated, this,
                [&received](QSharedPointer<CourseMateResponse> resp) { received = resp; },
                Qt::QueuedConnection);
        auto resp = QSharedPointer<CourseMateResponse>::create();
        resp->mate_info.net_path = QStringLiteral("/mine/a.pptx");
        emit object.mateHttpUpdated(resp);
        QCOMPARE(direct.count(), 1);
        QTRY_VERIFY(received);
        QCOMPARE(received->mate_info.net_path, QStringLiteral("/mine/a.pptx"));
    }
};

VX_TEST_CORE_MAIN(TstCourseInfoObject)
#include "tst_courseinfoobject.moc"
