/*
 * Checks the nickname rules, the nickname dialog and the user card, with a local server giving
 * scripted replies. signIn() puts the same user into UserConfig and PLoginManager, and a card
 * built afterwards takes its content from there, so signing in has to come before constructing the
 * card. Changes then go from the card to the server, and the tests compare signals, labels and
 * stored user data once the reply is in. init() restores accepting replies and clears the recorded
 * requests; cleanup() removes windows, user and login, so that no test sees another's state.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/plogin/nicknamevalidator.h"
#include "kevrin/mainwindow/usersetting/nicksettingdialog.h"
#include "kevrin/mainwindow/usersetting/usersettingwidget.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/loginresponse.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::NickNameValidator;
using VX::UserSettingWidget;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;

namespace {

// signIn() spells the same number out in its JSON text, so both places have to change together.
const QString kPhone = QStringLiteral("13800138000");

// Encodes a small red image in memory, giving tests real PNG data without a picture file in the
// source tree.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Repeats one character, U+4E2D, which lies inside the accepted ideograph range; n counts
// characters, not the width they take up in a nickname.
QString ideographs(int n)
{
    return QString(n, QChar(0x4E2D));
}

} // namespace

class TstUserSetting : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Refers into m_service and therefore has to be declared after it.
    HttpServer& m_server = m_service.server();
    std::unique_ptr<VX::GlobalConfig> m_config;
    QTemporaryDir m_files;

    void signIn(const QString& photoUrl)
    {
        VX::LoginResponse reply;
        reply.code = 0;
        // Does not fit a signed 32-bit integer, so a narrowing somewhere on the way would change
        // it.
        reply.uid = 4000000000u;
        reply.phoneno = kPhone;
        reply.nick_name = QStringLiteral("Ann");
        reply.photo_url = photoUrl;
        // A failure here returns from signIn() only; the calling test goes on without the login
        // info set below.
        QVERIFY(VX::UserConfig::InitFromLogin(reply));
        // The second copy of the user, which nickNameChange() compares too. photoUrl is pasted
        // into the JSON unescaped, so it must not contain quotes or backslashes.
        PLoginManager::getInstance()->updateLoginInfo(
            "{\"uid\":4000000000,\"phoneno\":\"13800138000\",\"nick_name\":\"Ann\",\"photo_url\":\""
            + photoUrl.toUtf8() + "\"}");
    }

    // Returns the full path, or an empty string if the file can't be opened. An existing file of
    // that name is overwritten, and the data is flushed when the QFile goes out of scope on
    // return.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(data);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        // Tests close their windows while later ones still need the event loop; by default Qt
        // would quit once the last window is closed.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        m_config = std::make_unique<VX::GlobalConfig>(m_files.filePath(QStringLiteral("userdata.ini")),
                                                      std::make_shared<VX::MemorySecretStore>());
        // Handed over as a raw pointer: m_config has to stay alive until cleanupTestCase() sets it
        // back to null.
        VX::setStoredLoginConfig(m_config.get());
        // openMainWindow() then yields a plain 800x600 widget, enough to act as parent for the
        // dialogs without building the real main window.
        VX::MainWindowHost::setFactory([]() -> QWidget* {
            auto* standIn = new QWidget;
            standIn->resize(800, 600);
            return standIn;
        });
    }

    void cleanupTestCase()
    {
        VX::MainWindowHost::setFactory(nullptr);
        VX::setStoredLoginConfig(nullptr);
        m_service.stop();
    }

    void init()
    {
        m_server.clearRequests();
        // Accepting replies by default; tests of failures replace them after this has run.
        m_server.setReply("/user/nickname", HttpScript::text(200, "{\"code\":0}"));
        m_server.setReply("/user/upload_photo", HttpScript::text(200, "{\"code\":0,\"url\":\"https://cdn/new.png\"}"));
    }

    void cleanup()
    {
        // Windows go first, so that no card or dialog outlives the user data it was built from.
        VX::Test::deleteTopLevels();
        VX::UserConfig::DestroyInstance();
        PLoginManager::getInstance()->clear();
    }

    void validator_data()
    {
        // The limit is 12 units, a letter counting 1 and an ideograph 2: six ideographs make 12
        // and pass, five with two letters make 5*2+2 = 12 and pass, five with three letters make
        // 13 and fail. Accepted characters are ASCII letters and U+4E00 to U+9FA5, with both ends
        // tested.
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("12 letters") << "abcdefghijKL" << true;
        QTest::newRow("13 letters") << "abcdefghijKLm" << false;
        QTest::newRow("6 ideographs") << ideographs(6) << true;
        QTest::newRow("7 ideographs") << ideographs(7) << false;
        QTest::newRow("5 ideographs, 2 letters") << ideographs(5) + "ab" << true;
        QTest::newRow("5 ideographs, 3 letters") << ideographs(5) + "abc" << false;
        QTest::newRow("digit") << "ab1" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("punctuation") << "ab!" << false;
        QTest::newRow("full-width letter") << QString::fromUtf8("ａb") << false;
        QTest::newRow("ideograph past the range") << QString(QChar(0x9FA6)) << false;
        QTest::newRow("first and last ideograph") << QString(QChar(0x4E00)) + QChar(0x9FA5) << true;
    }

    void validator()
    {
        QFETCH(QString, input);
        QFETCH(bool, acceptable);
        NickNameValidator validator;
        int pos = 0;
        // validate() takes its text by non-const reference, so it gets a copy and the comparison
        // below keeps the original input.
        QString copy = input;
        const QValidator::State state = validator.validate(copy, pos);
        // The validator gives a plain yes or no; there is no "may still become valid" state.
        QVERIFY(state != QValidator::Intermediate);
        QCOMPARE(state == QValidator::Acceptable, acceptable);
        // For an empty name the static check depends on its second argument, which emptyNickName()
        // covers.
        if (!input.isEmpty())
            QCOMPARE(NickNameValidator::isValidNickName(input, false), acceptable);
    }

    void emptyNickName()
    {
        // The second argument tells whether an empty name passes: the validator accepts an empty
        // field, while a final check can still refuse it.
        QVERIFY(!NickNameValidator::isValidNickName(QString(), false));
        QVERIFY(NickNameValidator::isValidNickName(QString(), true));
    }

    void nickDialog()
    {
        QWidget owner;
        owner.resize(600, 400);
        auto* dialog = new VX::NickSettingDialog(&owner);
        // The dialog deletes itself after a confirmed name, so a guarded pointer is needed to
        // observe that.
        QPointer<VX::NickSettingDialog> guard = dialog;
        QSignalSpy ok(dialog, &VX::NickSettingDialog::ok);
        dialog->setNick(QStringLiteral("Ann"));
        // The preset name is selected, so that typing replaces it.
        QCOMPARE(dialog->lineEdit()->selectedText(), QStringLiteral("Ann"));
        QVERIFY(dialog->okButton()->isEnabled());
        QCOMPARE(dialog->size(), QSize(300, 196));
        dialog->show();
        // Drops the selection and moves the cursor to the end; otherwise the 7 would replace "Ann"
        // instead of making it "Ann7".
        dialog->lineEdit()->end(false);
        QTest::keyClicks(dialog->lineEdit(), QStringLiteral("7"));
        QVERIFY(!dialog->okButton()->isEnabled());
        QCOMPARE(toastTexts(dialog), QStringList{QStringLiteral("请输入符合条件的昵称")});
        // Also proves that the 7 was really entered and only flagged: had the key been blocked,
        // Backspace would leave "An", and the name reported below would differ.
        QTest::keyClick(dialog->lineEdit(), Qt::Key_Backspace);
        QVERIFY(dialog->okButton()->isEnabled());
        dialog->okButton()->click();
        QCOMPARE(ok.count(), 1);
        QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral("Ann"));
        // Deferred deletions normally wait for the event loop, which does not run here, so they
        // are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
    }

    void nickDialogRefusesAnUntouchedEmptyField()
    {
        QWidget owner;
        auto* dialog = new VX::NickSettingDialog(&owner);
        QSignalSpy ok(dialog, &VX::NickSettingDialog::ok);
        // No edit has happened yet, so the button is still enabled; the click itself has to check
        // the text, hold back ok() and disable the button.
        QVERIFY(dialog->okButton()->isEnabled());
        dialog->okButton()->click();
        QCOMPARE(ok.count(), 0);
        QVERIFY(!dialog->okButton()->isEnabled());
        dialog->cancelButton()->click();
    }

    void cardWithoutUserStaysEmpty()
    {
        UserSettingWidget card;
        // With no user signed in the card doesn't build these children, so callers have to expect
        // null from the accessors.
        QVERIFY(!card.accountLabel());
        QVERIFY(!card.editButton());
        QVERIFY(card.windowFlags() & Qt::Popup);
    }

    void cardShowsTheUser()
    {
        signIn(QString());
        UserSettingWidget card;
        QCOMPARE(card.nickNameLabel()->text(), QStringLiteral("Ann"));
        QCOMPARE(card.accountLabel()->text(), kPhone);
        QCOMPARE(card.uploadButton()->text(), QStringLiteral("点击修改"));
        // An empty photo URL leads to the built-in picture, and there is nothing to ask the server
        // for.
        QCOMPARE(card.avatarPath(), QStringLiteral(":/Image/Content/Nav/default_avatar.png"));
        QCOMPARE(m_server.requestCount(), 0);
    }

    void avatarCacheNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The name is the last path segment after percent-decoding, so "my%20face.png" gives "my
        // face.png" and "%2E%2E" gives "..". Names that denote a directory, missing names and URLs
        // that are not http yield no cache path.
        QTest::newRow("plain") << "http://cdn/a/b/face.png" << "face.png";
        QTest::newRow("encoded blank") << "http://cdn/a/my%20face.png" << "my face.png";
        QTest::newRow("no name") << "http://cdn/a/" << "";
        QTest::newRow("dot dot") << "http://cdn/a/%2E%2E" << "";
        QTest::newRow("dot") << "http://cdn/a/." << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not http") << "file:///tmp/face.png" << "";
    }

    void avatarCacheNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // The cache lies in the user's own directory, so a user has to exist before the path is
        // asked for.
        signIn(url);
        const QString path = UserSettingWidget::avatarCachePath(url);
        if (name.isEmpty()) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            return;
        }
        // The stored name has a part ending in "_" ahead of the decoded one, so face.png is found
        // as a name ending in "_face.png".
        QVERIFY2(path.endsWith(QLatin1Char('_') + name), qPrintable(path));
        QCOMPARE(path, VX::UserConfig::GetInstance()->GetUserDir() + QLatin1Char('/')
                           + VX::UserConfig::CacheFileName(QUrl(url)));
    }

    void missingAvatarIsDownloaded()
    {
        const QByteArray png = pngBytes();
        m_server.setReply("/pics/ann.png", HttpScript::text(200, png));
        const QString url = m_server.url(QStringLiteral("/pics/ann.png"));
        signIn(url);
        const QString cached = UserSettingWidget::avatarCachePath(url);
        // A copy left by an earlier run would be shown at once and no download would start.
        QFile::remove(cached);
        UserSettingWidget card;
        // The card shows the default picture right after construction and changes to the cached
        // file when the download has been stored.
        QCOMPARE(card.avatarPath(), QStringLiteral(":/Image/Content/Nav/default_avatar.png"));
        QTRY_COMPARE(card.avatarPath(), cached);
        QFile file(cached);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png);
        // Next time the cached copy is shown at once.
        m_server.clearRequests();
        UserSettingWidget again;
        QCOMPARE(again.avatarPath(), cached);
        // Gives an unwanted download time to show up in the count.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void uploadChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("toast");
        // The size limit is inclusive: 2 MiB passes and one byte more fails. The text row has a
        // .png name, so the content and not the extension has to decide.
        QTest::newRow("missing file") << "missing" << "打开文件失败";
        QTest::newRow("2 MiB + 1") << "big" << "文件过大，请选择2 MB以下的图片";
        QTest::newRow("text named png") << "text" << "文件格式不正确，请选择正确的图片格式文件";
        QTest::newRow("exactly 2 MiB picture") << "exact" << "";
    }

    void uploadChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, toast);
        signIn(QString());
        UserSettingWidget card;
        QSignalSpy updated(&card, &UserSettingWidget::avatarUpdated);
        QByteArray data = pngBytes();
        QString path;
        if (kind == QLatin1String("missing")) {
            path = m_files.filePath(QStringLiteral("nothing.png"));
        } else if (kind == QLatin1String("text")) {
            path = writeFile(QStringLiteral("notes.png"), "just some text");
        } else {
            // "big" gets one byte over the limit; "exact" lands right on it.
            const int size = UserSettingWidget::kMaxAvatarBytes + (kind == QLatin1String("big") ? 1 : 0);
            // Pads with zeros up to the wanted size. The PNG data ends with its own end marker, so
            // the bytes behind it don't stop the picture from being readable.
            data.append(QByteArray(size - data.size(), '\0'));
            path = writeFile(QStringLiteral("picture-%1.png").arg(kind), data);
            QCOMPARE(QFileInfo(path).size(), qint64(size));
        }
        card.uploadAvatar(path);
        if (!toast.isEmpty()) {
            // Refusals are shown before uploadAvatar() returns, and nothing may be sent
            // afterwards.
            QCOMPARE(toastTexts(&card), QStringList{toast});
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        QVERIFY(toastTexts(&card).isEmpty());
        QTRY_COMPARE(updated.count(), 1);
        const auto request = m_server.requests().first();
        QCOMPARE(request.path, QByteArray("/user/upload_photo"));
        QCOMPARE(request.body.size(), int(UserSettingWidget::kMaxAvatarBytes));
        // The file travels as the raw request body, byte for byte, padding included.
        QCOMPARE(request.body, data);
        QCOMPARE(updated.at(0).at(0).toString(), QStringLiteral("https://cdn/new.png"));
        QCOMPARE(updated.at(0).at(1).toString(), path);
        // The card goes on showing the chosen local file, while the URL from the reply is what
        // gets stored.
        QCOMPARE(card.avatarPath(), path);
        QCOMPARE(VX::UserConfig::GetInstance()->GetPhotoUrl(), QStringLiteral("https://cdn/new.png"));
    }

    void uploadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // The refused reply carries a URL on purpose: with a code other than 0 it must not be
        // taken over.
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":5,\"msg\":\"no\",\"url\":\"https://cdn/x.png\"}");
        QTest::newRow("transport") << 500 << QByteArray("x");
    }

    void uploadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        m_server.setReply("/user/upload_photo", HttpScript::text(status, reply));
        signIn(QStringLiteral("https://cdn/old.png"));
        UserSettingWidget card;
        const QString before = card.avatarPath();
        QSignalSpy updated(&card, &UserSettingWidget::avatarUpdated);
        QSignalSpy avatarFailed(&card, &UserSettingWidget::updateAvatarFailed);
        QSignalSpy nickFailed(&card, &UserSettingWidget::updateNickNameFailed);
        card.uploadAvatar(writeFile(QStringLiteral("ok.png"), pngBytes()));
        QTRY_COMPARE(avatarFailed.count(), 1);
        // Waits on after the first signal, to catch a failure being reported twice.
        QTest::qWait(50);
        QCOMPARE(avatarFailed.count(), 1);
        QCOMPARE(nickFailed.count(), 0);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(card.avatarPath(), before);
        QCOMPARE(VX::UserConfig::GetInstance()->GetPhotoUrl(), QStringLiteral("https://cdn/old.png"));
    }

    void nickNameChange_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << 200 << QByteArray("{\"code\":0}") << true;
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":9,\"msg\":\"taken\"}") << false;
        // A code of "0" as a string is not the number 0 and counts as a refusal.
        QTest::newRow("code as text") << 200 << QByteArray("{\"code\":\"0\"}") << false;
        QTest::newRow("transport") << 500 << QByteArray("x") << false;
    }

    void nickNameChange()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        m_server.setReply("/user/nickname", HttpScript::text(status, reply));
        signIn(QString());
        UserSettingWidget card;
        QSignalSpy updated(&card, &UserSettingWidget::nickNameUpdated);
        QSignalSpy failed(&card, &UserSettingWidget::updateNickNameFailed);
        card.commitNick(QStringLiteral("Bob"));
        // Either signal ends the wait, so a wrong outcome fails in the next comparison instead of
        // running into the timeout.
        QTRY_COMPARE(updated.count() + failed.count(), 1);
        QCOMPARE(updated.count(), accepted ? 1 : 0);
        const QString expected = accepted ? QStringLiteral("Bob") : QStringLiteral("Ann");
        // Label, UserConfig and PLoginManager each hold the name and have to agree: all three
        // change on success, and all three keep "Ann" otherwise.
        QCOMPARE(card.nickNameLabel()->text(), expected);
        QCOMPARE(VX::UserConfig::GetInstance()->GetNickName(), expected);
        QCOMPARE(PLoginManager::getInstance()->getLoginInfo().nick_name, expected);
    }

    void invalidNickIsNotSent()
    {
        signIn(QString());
        UserSettingWidget card;
        QSignalSpy failed(&card, &UserSettingWidget::updateNickNameFailed);
        card.commitNick(QStringLiteral("Bob7"));
        // The digit makes the name invalid, and the failure is signalled inside commitNick(), so
        // no wait is needed before this check.
        QCOMPARE(failed.count(), 1);
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void editButtonOpensTheDialogOverTheMainWindow()
    {
        signIn(QString());
        UserSettingWidget card;
        // Without a main window: no dialog, the card hides all the same.
        card.show();
        card.editButton()->click();
        QVERIFY(!card.isVisible());

        QWidget* mainWindow = VX::MainWindowHost::openMainWindow();
        QVERIFY(mainWindow);
        card.show();
        card.editButton()->click();
        QVERIFY(!card.isVisible());
        // The dialog is a child of the main window, not of the card, which has just been hidden.
        auto* dialog = mainWindow->findChild<VX::NickSettingDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->lineEdit()->text(), QStringLiteral("Ann"));
        dialog->lineEdit()->setText(QStringLiteral("Cat"));
        QSignalSpy updated(&card, &UserSettingWidget::nickNameUpdated);
        dialog->okButton()->click();
        // The hidden card still sends the name and handles the reply, so it has to stay alive
        // until then.
        QTRY_COMPARE(updated.count(), 1);
        QCOMPARE(card.nickNameLabel()->text(), QStringLiteral("Cat"));
        QCOMPARE(QString::fromUtf8(m_server.requests().first().body), QStringLiteral("{\"nick_name\":\"Cat\"}"));
        mainWindow->close();
    }

    void uploadLinkOpensAFileDialog()
    {
        signIn(QString());
        // Has to be set before the click, since the dialog takes its starting directory from it.
        m_config->SetUploadOpenDir(m_files.path());
        UserSettingWidget card;
        QWidget* mainWindow = VX::MainWindowHost::openMainWindow();
        QVERIFY(mainWindow);
        card.uploadButton()->click();
        auto* dialog = mainWindow->findChild<QFileDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择文件"));
        QCOMPARE(dialog->directory().absolutePath(), QDir(m_files.path()).absolutePath());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QSignalSpy updated(&card, &UserSettingWidget::avatarUpdated);
        const QString path = writeFile(QStringLiteral("chosen.png"), pngBytes());
        // Emitting the signal takes the place of a user's choice, so the file list needn't be
        // operated; the card must then upload that path.
        emit dialog->fileSelected(path);
        QTRY_COMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(1).toString(), path);
        mainWindow->close();
    }
};

// Followed by the moc output, as the Q_OBJECT class above has no header of its own.
VX_TEST_MAIN(TstUserSetting)
#include "tst_usersetting.moc"
