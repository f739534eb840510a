/*
 * Loads a list of words off the calling thread and then looks texts up in it. A fetched copy is
 * preferred, and the embedded one stands in when nobody is signed in or the download fails; either
 * path ends in startLoading, which starts the thread. The thread fills a tree of its own and
 * publishes it at the end, so lookups find nothing until then.
 */
#include "kevrin/common/sensitywordutility.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>

namespace VX {

namespace {

constexpr int kSensitiveWordsEndpoint = 67;
// A list of a few thousand words is well below this; anything larger is not one.
constexpr qint64 kMaxListSize = 16 * 1024 * 1024;
// Longer lines are no words and are skipped.
constexpr qint64 kMaxLineLength = 1024;

const QString kListFileName = QStringLiteral("sensi_words.txt");

} // namespace

const QString SensityWordUtility::EmbeddedListPath = QStringLiteral(":/SensityWords/sensi_words.txt");

SensityWordUtility::SensityWordUtility(QObject* parent) : QThread(parent) {}

SensityWordUtility::~SensityWordUtility()
{
    // A QThread must not be destroyed while it runs, so this joins it first.
    stop();
}

void SensityWordUtility::stop()
{
    m_stopRequested.exchange(true);
    wait();
}

void SensityWordUtility::init()
{
    // Made once, so a second init does not connect the slots twice.
    if (!m_downloader) {
        m_downloader = new DownloadHelper(this);
        connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &SensityWordUtility::onDownloadSucceed);
        connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this, &SensityWordUtility::onDownloadFailed);
    }
    UserConfig* user = UserConfig::GetInstance();
    if (!user) {
        VXLOG_WARNING("nobody signed in, embedded word list used");
        startLoading(EmbeddedListPath);
        return;
    }
    const QString savePath = user->GetTempDir() + QDir::separator() + kListFileName;
    m_downloader->DownloadFile(ServerUrlTable::GetInstance()->GetUrl(kSensitiveWordsEndpoint), savePath);
}

void SensityWordUtility::onDownloadSucceed(QString filePath)
{
    startLoading(filePath);
}

void SensityWordUtility::onDownloadFailed(QString filePath, int code, QString msg)
{
    VXLOG_WARNING("word list download failed, embedded list used", filePath, code, msg);
    startLoading(EmbeddedListPath);
}

void SensityWordUtility::startLoading(const QString& filePath)
{
    // One load per utility; the path is only changed while no load runs.
    if (isLoaded() || isRunning())
        return;
    m_filePath = filePath;
    start(QThread::InheritPriority);
}

QString SensityWordUtility::findSensitiveWord(const QString& text) const
{
    // Pairs with the release store in run: seeing true guarantees that the finished tree is
    // visible. Before that the result is the same empty string as for no match.
    if (!m_loaded.load(std::memory_order_acquire))
        return QString();
    return QString::fromStdWString(m_tree->findWord(text.toStdWString()));
}

void SensityWordUtility::run()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString path = m_filePath;
        VXLOG_WARNING("word list cannot be opened", path);
        return;
    }
    if (file.size() > kMaxListSize) {
        const QString path = m_filePath;
        VXLOG_WARNING("word list too large, not loaded", path, file.size());
        return;
    }
    auto tree = std::make_shared<Base::SensityWordTree>();
    bool inLongLine = false;
    int words = 0;
    while (!m_stopRequested.load()) {
        // One byte above the limit leaves room for the newline. A 1500-byte line comes as 1025
        // bytes without a newline, then the rest with it; both are skipped and the next line
        // counts again.
        QByteArray line = file.readLine(kMaxLineLength + 1);
        if (line.isEmpty())
            break;
        const bool complete = line.endsWith('\n') || file.atEnd();
        if (inLongLine || !complete) {
            // The rest of an over-long line, or its start: no word.
            inLongLine = !line.endsWith('\n');
            continue;
        }
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Looked for until a first word is in; left there, the byte order mark would become part
        // of that word.
        if (words == 0 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        if (line.isEmpty())
            continue;
        // Words go in as written, while findWord lowers A-Z and skips punctuation in the text, so
        // an entry needs lower-case letters and no such characters to match.
        tree->addWord(QString::fromUtf8(line).toStdWString());
        ++words;
    }
    file.close();
    VXLOG_INFO("word list loaded", words);
    m_tree = std::move(tree);
    m_loaded.store(true, std::memory_order_release);
}

} // namespace VX
