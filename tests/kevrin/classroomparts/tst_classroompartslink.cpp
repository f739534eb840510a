// The class parts module leaves what it uses of the lower layers undefined, for the program's
// copy to serve; the program carries those layers whole. A library missing from the program, or
// an archive the module's one linker pass skipped, leaves a symbol nobody defines (the sign-in
// then fails to load the module); an archive in both defines a symbol twice, and its globals
// would be set up twice at load. Read from the dynamic symbol tables with nm.

#include "testpaths.h"
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QString kProgram = VX::Test::built(VX_CLASSROOM_PROGRAM);
const QString kModule = VX::Test::built(VX_CLASSROOMPARTS_MODULE);

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// Symbol names of the files' dynamic tables whose nm kind is one of the letters. One nm reads
// them all: a process per library, some two hundred of them, crawls on a busy machine.
QSet<QByteArray> symbols(const QStringList& files, const QByteArray& kinds, bool undefined = false)
{
    QStringList arguments{QStringLiteral("-D"), undefined ? QStringLiteral("--undefined-only")
                                                           : QStringLiteral("--defined-only")};
    arguments += files;
    QSet<QByteArray> names;
    for (const QByteArray& line : run(QStringLiteral("nm"), arguments).split('\n')) {
        // Besides the symbol lines, several files give a "file:" line before each file's own.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !kinds.contains(fields.at(fields.size() - 2)))
            continue;
        QByteArray name = fields.last();
        const int version = name.indexOf('@');
        names.insert(version < 0 ? name : name.left(version));
    }
    return names;
}

QSet<QByteArray> symbols(const QString& file, const QByteArray& kinds, bool undefined = false)
{
    return symbols(QStringList{file}, kinds, undefined);
}

// The shared libraries the loader maps for the file.
QStringList dependencies(const QString& file)
{
    QStringList paths;
    // "name => /path (address)", or the loader itself as "/path (address)".
    static const QRegularExpression arrow(QStringLiteral("(?:=> |^\\s*)(/\\S+) \\("));
    for (const QByteArray& line : run(QStringLiteral("ldd"), {file}).split('\n')) {
        const QRegularExpressionMatch match = arrow.match(QString::fromUtf8(line));
        if (match.hasMatch())
            paths.append(match.captured(1));
    }
    return paths;
}

} // namespace

class TstClassroomPartsLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kModule).isFile(), qPrintable(kModule));
        QVERIFY(!symbols(kProgram, "T").isEmpty());
    }

    void everySymbolOfTheModuleIsDefined()
    {
        // Only strong references: weak ones may stay unresolved by design.
        const QSet<QByteArray> used = symbols(kModule, "U", true);
        QVERIFY(!used.isEmpty());
        const QByteArray definedKinds = "TDBRVWiuGS";
        QSet<QByteArray> missing = used - symbols(kProgram, definedKinds);
        QStringList libraries = dependencies(kModule) + dependencies(kProgram);
        libraries.removeDuplicates();
        QVERIFY(libraries.size() > 10);
        if (!missing.isEmpty()) {
            const QSet<QByteArray> inLibraries = symbols(libraries, definedKinds);
            QVERIFY(!inLibraries.isEmpty());
            missing -= inLibraries;
        }
        QStringList names;
        for (const QByteArray& name : qAsConst(missing))
            names.append(QString::fromLatin1(name));
        names.sort();
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('\n'))));
    }

    void noSymbolIsDefinedTwice()
    {
        QSet<QByteArray> twice = symbols(kProgram, "TDBR") & symbols(kModule, "TDBR");
        // The linker's own section marks are in every file.
        for (const char* mark : {"__bss_start", "_edata", "_end", "_init", "_fini"})
            twice.remove(mark);
        QStringList names;
        for (const QByteArray& name : qAsConst(twice))
            names.append(QString::fromLatin1(name));
        names.sort();
        QVERIFY2(names.isEmpty(), qPrintable(names.mid(0, 50).join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TstClassroomPartsLink)
#include "tst_classroompartslink.moc"
