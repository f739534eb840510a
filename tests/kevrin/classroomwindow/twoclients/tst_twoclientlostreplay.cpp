// The teacher of a class whose replay could not be saved (the service's record folder is full)
// is told why where the class ends and where it is listed afterwards: the box that says the
// class is over gives the reason under its text, and on the past page the course's greyed
// replay button gives it as its tool tip and in the toast it shows when pressed.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "smallvolume.h"
#include "testenvironment.h"

#include <QScopeGuard>

using TwoClients::Client;

class TstTwoClientLostReplay : public QObject {
    Q_OBJECT

private slots:
    void teacherIsToldWhyTheReplayWasLost()
    {
        VX_SKIP_WITHOUT_MOUNTS();
        QTemporaryDir data;
        const QString records = data.filePath(QStringLiteral("uploads/records"));
        QVERIFY(QDir().mkpath(records));
        QVERIFY(VX::Test::mountSmallVolume(records, "64k", VX::Test::VolumeStart::KeptAndFull));
        const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(records); });
        VX::Test::LocalServiceProcess service;
        QVERIFY(service.start({QStringLiteral("--data-folder"), data.path()}));

        Client teacher;
        teacher.start(service, TwoClients::kTeacherPhone, QString::number(TwoClients::uidOf(TwoClients::kTeacherPhone)),
                      {QStringLiteral("--schedule"), QStringLiteral("--push")});
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("identity teacher"), TwoClients::tail(teacher).constData(), 40000);

        const QJsonObject over = TwoClients::classOver(service);
        QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 41);
        const QByteArray reason = QStringLiteral("本节课的回放未能保存：磁盘空间不足（No space left on device）").toUtf8();
        // Under the box's own text.
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("boxtext") == QStringLiteral("课程已结束").toUtf8() + '|' + reason,
                                  TwoClients::tail(teacher).constData(), 20000);
        // The past page holds the class; its replay button is grey and says why.
        teacher.send("schedule-past");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("pastreplay") == QStringLiteral("课程回放 tip ").toUtf8() + reason,
                                  TwoClients::tail(teacher).constData(), 20000);
        teacher.send("schedule-past-replay");
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.last("pastreplaytoast").contains(reason), TwoClients::tail(teacher).constData(),
                                  10000);
        QVERIFY2(!teacher.output.contains("refused") && !teacher.output.contains("failed"),
                 TwoClients::tail(teacher).constData());
        QCOMPARE(teacher.quit(), 0);
        service.stop();
    }
};

VX_MOUNT_TEST_MAIN(QApplication, TstTwoClientLostReplay)
#include "tst_twoclientlostreplay.moc"
