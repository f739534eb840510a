/*
 * Turns an ordered list of folders into layer numbers, maps quoted includes to repository paths
 * and reports those that do not point to a lower layer, along with circles between folders.
 * readStackList supplies the layers and StackCheck does the rest: run() first passes the collected
 * files through checkFile, which records who uses whom, and then cycles() searches that record, so
 * it must come last. The test class applies this to the real tree named by VX_SOURCE_DIR and to
 * small trees written to a temporary folder. Another test searches the build scripts for
 * link-group settings.
 */
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QQueue>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// Checks the #include "..." lines of the sources against the library stack listed at the
// top of the root CMakeLists.txt.

namespace {

const QString kStackBegin = QStringLiteral("---- library stack, lowest layer first ----");
const QString kStackEnd = QStringLiteral("---- end of the library stack ----");

// The stack list: one entry per layer, lowest first, each with its folders (or files).
struct StackList {
    QVector<QStringList> layers;
    // Faults of the list itself; StackCheck::run() starts its result with them.
    QStringList problems;
};

StackList readStackList(const QString& cmakeText)
{
    StackList stack;
    QSet<QString> seen;
    bool inside = false;
    bool closed = false;
    for (const QString& raw : cmakeText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!inside) {
            // The opening line only switches reading on; the continue keeps its own words from
            // becoming a layer.
            inside = line.contains(kStackBegin);
            continue;
        }
        // Tested before the names are split, because the closing line starts with '#' too and
        // would otherwise be read as a layer.
        if (line.contains(kStackEnd)) {
            closed = true;
            break;
        }
        // A line that is no comment ends the block early. closed then stays false, which is
        // reported below.
        if (!line.startsWith(QLatin1Char('#')))
            break;
        // "# folder folder ... | what they hold"
        const QString names = line.mid(1).section(QLatin1Char('|'), 0, 0);
        // For example "#   kevrin/http base/ | what it holds" gives the layer {"kevrin/http",
        // "base"}.
        QStringList layer;
        for (QString name : names.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Without its trailing slash "base/" equals "base", so the duplicate test sees it, and
            // unitOf can add exactly one slash when it compares paths.
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            if (seen.contains(name))
                stack.problems << QStringLiteral("%1 is listed twice in the stack list").arg(name);
            seen.insert(name);
            layer << name;
        }
        // A bare "#" line holds no names and makes no layer.
        if (!layer.isEmpty())
            stack.layers << layer;
    }
    if (!inside)
        stack.problems << QStringLiteral("no stack list (\"%1\") found").arg(kStackBegin);
    else if (!closed)
        stack.problems << QStringLiteral("the stack list has no closing line (\"%1\")").arg(kStackEnd);
    return stack;
}

// LibrarySources leaves out the top folders that hold no library code; Everything reads them as
// well, for checks on build scripts.
enum class Scope { LibrarySources, Everything };

// Hidden folders and build trees are never read; tests, benchmarks and build scripts hold
// no library code.
bool skippedFolder(const QString& relativePath, const QDir& dir, Scope scope)
{
    static const QSet<QString> notLibraries{QStringLiteral("tests"), QStringLiteral("bench"),
                                            QStringLiteral("cmake"), QStringLiteral("scripts")};
    // A build tree is known by its cache file, whatever the folder is called.
    if (dir.dirName().startsWith(QLatin1Char('.')) || dir.exists(QStringLiteral("CMakeCache.txt")))
        return true;
    // Only the first part of the path counts: "tests" is left out, while "kevrin/tests" would
    // still be read.
    return scope == Scope::LibrarySources && notLibraries.contains(relativePath.section(QLatin1Char('/'), 0, 0));
}

// Repository paths of the files matching nameFilters, in name order.
void collectFiles(const QDir& root, const QString& relativeDir, const QStringList& nameFilters, Scope scope,
                  QStringList* out)
{
    const QDir dir(root.filePath(relativeDir));
    // The root has an empty relative path and is not tested, so a checkout in a folder with a
    // leading dot is still read.
    if (!relativeDir.isEmpty() && skippedFolder(relativeDir, dir, scope))
        return;
    // Paths come out as "base/log.h", with no leading slash, the form in which the stack list
    // names its folders.
    const QString prefix = relativeDir.isEmpty() ? QString() : relativeDir + QLatin1Char('/');
    // The fixed order also decides which include is met first, and so which one a circle is
    // reported by.
    for (const QString& name : dir.entryList(nameFilters, QDir::Files, QDir::Name))
        out->append(prefix + name);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        collectFiles(root, prefix + name, nameFilters, scope, out);
}

QString readText(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as empty. For the root CMakeLists.txt that means no
    // layers, which sourceTreeFollowsTheStack rejects.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The first include through which one listed folder uses another.
struct Use {
    QString fromFile;
    QString toFile;
};

// Meant for one run() per object: the recorded uses and the count of followed includes are not
// reset, so a second run would add to them.
class StackCheck {
public:
    StackCheck(const QString& root, const StackList& stack) : m_root(root), m_stack(stack)
    {
        // The position in the list is the layer number, 0 being the lowest. Folders on one line
        // share a number, which is why they may not include each other.
        for (int layer = 0; layer < stack.layers.size(); ++layer) {
            for (const QString& unit : stack.layers.at(layer))
                m_layerOf.insert(unit, layer);
        }
    }

    QStringList run()
    {
        QStringList problems = m_stack.problems;
        QStringList files;
        collectFiles(m_root, QString(),
                     {QStringLiteral("*.h"), QStringLiteral("*.hpp"), QStringLiteral("*.cpp"),
                      QStringLiteral("*.cc"), QStringLiteral("*.c"), QStringLiteral("*.inc")},
                     Scope::LibrarySources, &files);
        m_filesRead = files.size();
        for (const QString& file : files)
            checkFile(file, &problems);
        // A circle can be closed by any file, so the search waits until all of them have been
        // checked.
        problems << cycles();
        return problems;
    }

    // Both counts are 0 until run() has been called.
    int filesRead() const { return m_filesRead; }
    int includesFollowed() const { return m_includesFollowed; }

private:
    // The listed folder or file a path belongs to: the longest entry that is the path or a
    // folder above it; empty when none is.
    QString unitOf(const QString& path) const
    {
        QString best;
        for (auto it = m_layerOf.cbegin(); it != m_layerOf.cend(); ++it) {
            const QString& unit = it.key();
            // The added slash keeps "base" from claiming "baseline/x.h"; the equality lets a
            // single file such as "kevrin/main.cpp" be an entry.
            const bool inside = path == unit || path.startsWith(unit + QLatin1Char('/'));
            // With kevrin/plogin and kevrin/plogin/compact both listed,
            // "kevrin/plogin/compact/w.h" belongs to the second. Comparing lengths makes the
            // result independent of the hash order.
            if (inside && unit.size() > best.size())
                best = unit;
        }
        return best;
    }

    // The repository path an include names: next to the including file first, then from
    // the root. Empty for headers outside the tree (Qt, generated files).
    QString resolve(const QString& file, const QString& included) const
    {
        const QString besideFile = QFileInfo(file).path() + QLatin1Char('/') + included;
        for (const QString& candidate : {besideFile, included}) {
            // From kevrin/model/course/c.cpp, "../user/u.h" becomes "kevrin/model/user/u.h".
            // Without this step the ".." would stay in the path and unitOf would match the wrong
            // folder.
            const QString clean = QDir::cleanPath(candidate);
            // A path that climbs out of the root or is absolute can't belong to a listed folder.
            if (clean.startsWith(QLatin1String("../")) || QFileInfo(clean).isAbsolute())
                continue;
            if (QFileInfo(m_root.filePath(clean)).isFile())
                return clean;
        }
        return QString();
    }

    void checkFile(const QString& file, QStringList* problems)
    {
        const QString unit = unitOf(file);
        if (unit.isEmpty()) {
            *problems << QStringLiteral("%1 lies in no folder of the stack list").arg(file);
            // Without a layer there is nothing to compare with, so the includes of this file are
            // neither followed nor counted.
            return;
        }
        // Matches at the start of each line and allows blanks around '#'. Includes in angle
        // brackets and lines that begin with "//" do not match.
        static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                                    QRegularExpression::MultilineOption);
        auto matches = includeLine.globalMatch(readText(m_root.filePath(file)));
        while (matches.hasNext()) {
            const QString target = resolve(file, matches.next().captured(1));
            if (target.isEmpty())
                continue;
            // Counts only includes that led to a file in the tree, so the total also shows whether
            // resolve() finds anything.
            ++m_includesFollowed;
            // This rule does not depend on the order of the list: it would still hold if a kevrin/
            // folder were listed below base. When the order is broken too, the same include yields
            // two problems.
            const bool lowFoundation = file.startsWith(QLatin1String("base/")) || file.startsWith(QLatin1String("common/"));
            if (lowFoundation && target.startsWith(QLatin1String("kevrin/")))
                *problems << QStringLiteral("%1 includes %2: base/ and common/ never include kevrin/").arg(file, target);
            const QString targetUnit = unitOf(target);
            if (targetUnit.isEmpty()) {
                *problems << QStringLiteral("%1 includes %2, which lies in no folder of the stack list").arg(file, target);
                continue;
            }
            // Files of one folder may include each other. Their equal layers would fail the next
            // test, and a folder using itself would enter the circle search.
            if (targetUnit == unit)
                continue;
            // With a on layer 0 and b on layer 1, a file in a that includes b gives 1 >= 0 and is
            // reported; the reverse gives 0 >= 1 and passes. Equality catches two folders on the
            // same line.
            if (m_layerOf.value(targetUnit) >= m_layerOf.value(unit)) {
                *problems << QStringLiteral("%1 includes %2: %3 may use only the folders on the lines above "
                                            "its own in the stack list, and %4 is not above it")
                                 .arg(file, target, unit, targetUnit);
            }
            // Allowed uses are recorded as well, since a circle is usually made of downward
            // includes and one that goes up.
            QMap<QString, Use>& uses = m_uses[unit];
            if (!uses.contains(targetUnit))
                uses.insert(targetUnit, Use{file, target});
        }
    }

    // Folders that use each other, directly or through others; each circle reported once,
    // by the include that leaves its first folder and the include that comes back to it.
    QStringList cycles() const
    {
        QStringList problems;
        QSet<QString> reported;
        // Following the list instead of the hash m_uses gives a stable order and lets a circle be
        // reported from its lowest folder.
        for (const QStringList& layer : m_stack.layers) {
            for (const QString& start : layer) {
                const QMap<QString, Use> out = m_uses.value(start);
                for (auto edge = out.cbegin(); edge != out.cend(); ++edge) {
                    const QStringList path = pathBetween(edge.key(), start);
                    if (path.isEmpty())
                        continue;
                    // The sorted names identify the circle wherever it is entered: a -> b -> a and
                    // b -> a -> b both give the key "a b". Circles through the same set of folders
                    // therefore count as one.
                    QStringList members = path;
                    std::sort(members.begin(), members.end());
                    const QString key = members.join(QLatin1Char(' '));
                    if (reported.contains(key))
                        continue;
                    reported.insert(key);
                    // The path ends with start, so the entry before it is the folder that closes
                    // the circle. For a -> b -> c -> a the path is {b, c, a} and index 1 gives c.
                    // There are at least two entries, because a folder's use of itself is not
                    // recorded.
                    const Use back = m_uses.value(path.at(path.size() - 2)).value(start);
                    problems << QStringLiteral("%1 includes %2, and %3 includes %4 back (%5)")
                                    .arg(edge->fromFile, edge->toFile, back.fromFile, back.toFile,
                                         (QStringList{start} + path).join(QLatin1String(" -> ")));
                }
            }
        }
        return problems;
    }

    // Shortest chain of uses from one folder to another, both ends included; empty if none.
    QStringList pathBetween(const QString& from, const QString& to) const
    {
        // Maps each folder reached to the one it was reached from, and also serves as the visited
        // set, which ends the search when the uses form circles. The starting folder gets an empty
        // name, where the walk back stops.
        QHash<QString, QString> cameFrom;
        QQueue<QString> queue;
        queue.enqueue(from);
        cameFrom.insert(from, QString());
        while (!queue.isEmpty()) {
            const QString unit = queue.dequeue();
            // Folders leave the queue in order of distance, so the first arrival is by a shortest
            // chain.
            if (unit == to) {
                QStringList path;
                // Walks from the end back to the start; prepending puts the chain in forward
                // order.
                for (QString step = to; !step.isEmpty(); step = cameFrom.value(step))
                    path.prepend(step);
                return path;
            }
            const QMap<QString, Use> out = m_uses.value(unit);
            for (auto it = out.cbegin(); it != out.cend(); ++it) {
                if (!cameFrom.contains(it.key())) {
                    cameFrom.insert(it.key(), unit);
                    queue.enqueue(it.key());
                }
            }
        }
        return QStringList();
    }

    const QDir m_root;
    const StackList m_stack;
    // Listed folder or file to its layer number.
    QHash<QString, int> m_layerOf;
    // Using folder to used folder to the first include found between them. The inner map is
    // sorted, so circles are searched in name order.
    QHash<QString, QMap<QString, Use>> m_uses;
    int m_filesRead = 0;
    int m_includesFollowed = 0;
};

// Writes a list in the form readStackList expects. Each element becomes one line and may name
// several folders separated by blanks.
QString stackListText(const QStringList& layers)
{
    QString text = QStringLiteral("# ") + kStackBegin + QLatin1Char('\n');
    for (const QString& layer : layers)
        text += QStringLiteral("#   %1 | what it holds\n").arg(layer);
    return text + QStringLiteral("# ") + kStackEnd + QStringLiteral("\n\ncmake_minimum_required(VERSION 3.25)\n");
}

} // namespace

class TstLibraryStack : public QObject {
    Q_OBJECT
private slots:
    void sourceTreeFollowsTheStack()
    {
        const QString root = qEnvironmentVariable("VX_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "VX_SOURCE_DIR names the source tree");
        const StackList stack = readStackList(readText(root + QStringLiteral("/CMakeLists.txt")));
        // With no layers every source file would be reported as unlisted, so the test stops here.
        QVERIFY(!stack.layers.isEmpty());
        StackCheck check(root, stack);
        const QStringList problems = check.run();
        // One line each: a failure message would be cut short.
        for (const QString& problem : problems)
            qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(problems.size())));
        // A wrong root or a reader that sees nothing would pass above.
        QVERIFY(check.filesRead() > 100);
        QVERIFY(check.includesFollowed() > 500);
    }

    // These settings make a linker go over libraries repeatedly, which is needed when static
    // libraries depend on each other in a circle. Libraries that only use lower layers can do
    // without them.
    void noRepeatedLinkGroup()
    {
        const QString root = qEnvironmentVariable("VX_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        QStringList files;
        // Everything is read here because scripts under tests or cmake can set link options too.
        collectFiles(QDir(root), QString(), {QStringLiteral("CMakeLists.txt"), QStringLiteral("*.cmake")},
                     Scope::Everything, &files);
        // A wrong root would yield no files, and the search below would pass without having read
        // anything.
        QVERIFY(files.size() > 10);
        QStringList found;
        for (const QString& file : files) {
            const QString text = readText(root + QLatin1Char('/') + file);
            // A plain text search: a mention in a script's comment counts as a find as well.
            for (const char* word : {"LINK_INTERFACE_MULTIPLICITY", "LINK_GROUP", "--start-group"}) {
                if (text.contains(QLatin1String(word)))
                    found << file + QStringLiteral(": ") + QLatin1String(word);
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void findsLayeringFaults_data()
    {
        QTest::addColumn<QStringList>("layers");
        // "path|text" per file.
        QTest::addColumn<QStringList>("files");
        // Fragments that must occur somewhere in the joined messages; problemCount then rules out
        // any further message.
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("problemCount");

        // Covers includes that must stay silent: beside the file, from the root, with blanks
        // around '#', and names such as "c.moc" that resolve to no file.
        QTest::newRow("downward and own-folder includes")
            << QStringList{"base", "kevrin/http", "kevrin/model", "kevrin/main.cpp"}
            << QStringList{"base/log.h|",
                           "base/log.cpp|#include \"log.h\"\n#include \"base/log.h\"\n#include <QString>\n",
                           "kevrin/http/req.h|#include \"base/log.h\"\n",
                           "kevrin/model/user/u.h|",
                           "kevrin/model/course/c.cpp|#include \"kevrin/http/req.h\"\n  #  include \"../user/u.h\"\n"
                           "#include \"c.moc\"\n#include \"nothere/x.h\"\n// #include is text here\n",
                           "kevrin/main.cpp|#include \"kevrin/model/user/u.h\"\n"}
            << QStringList() << 0;
        QTest::newRow("upward include")
            << QStringList{"base", "kevrin/http", "kevrin/plogin"}
            << QStringList{"kevrin/plogin/m.h|", "kevrin/http/h.cpp|#include \"kevrin/plogin/m.h\"\n"}
            << QStringList{"kevrin/http/h.cpp includes kevrin/plogin/m.h: kevrin/http may use only"} << 1;
        QTest::newRow("upward include by a relative path")
            << QStringList{"a", "b"} << QStringList{"b/y.h|", "a/x.cpp|#include \"../b/y.h\"\n"}
            << QStringList{"a/x.cpp includes b/y.h"} << 1;
        // Both folders are on layer 0, and 0 >= 0 is a fault.
        QTest::newRow("include within one line")
            << QStringList{"kevrin/plogin kevrin/websocket"}
            << QStringList{"kevrin/plogin/m.h|", "kevrin/websocket/w.cpp|#include \"kevrin/plogin/m.h\"\n"}
            << QStringList{"kevrin/websocket/w.cpp includes kevrin/plogin/m.h"} << 1;
        // Two problems: the upward include from a to b, and the circle. The include from b to a is
        // allowed by itself.
        QTest::newRow("two folders using each other")
            << QStringList{"a", "b"}
            << QStringList{"a/x.h|", "a/x.cpp|#include \"b/y.h\"\n", "b/y.h|", "b/y.cpp|#include \"a/x.h\"\n"}
            << QStringList{"a/x.cpp includes b/y.h, and b/y.cpp includes a/x.h back (a -> b -> a)"} << 2;
        // Two upward includes, a to b and b to c, and one circle make three.
        QTest::newRow("circle through a third folder")
            << QStringList{"a", "b", "c"}
            << QStringList{"a/x.h|", "a/x.cpp|#include \"b/y.h\"\n", "b/y.h|", "b/y.cpp|#include \"c/z.h\"\n",
                           "c/z.h|", "c/z.cpp|#include \"a/x.h\"\n"}
            << QStringList{"a/x.cpp includes b/y.h, and c/z.cpp includes a/x.h back (a -> b -> c -> a)"} << 3;
        QTest::newRow("base includes kevrin")
            << QStringList{"base", "kevrin/http"}
            << QStringList{"kevrin/http/r.h|", "base/log.cpp|#include \"kevrin/http/r.h\"\n"}
            << QStringList{"base/log.cpp includes kevrin/http/r.h: base/ and common/ never include kevrin/"} << 2;
        QTest::newRow("common includes kevrin")
            << QStringList{"base", "common/core", "kevrin/settings"}
            << QStringList{"kevrin/settings/s.h|", "common/core/p.cpp|#include \"kevrin/settings/s.h\"\n"}
            << QStringList{"common/core/p.cpp includes kevrin/settings/s.h: base/ and common/ never"} << 2;
        // The longer entry takes compact out of kevrin/plogin. Its include of m.h goes down and is
        // allowed; the one in m.cpp goes up and closes a circle, hence two problems.
        QTest::newRow("a listed subfolder stands on its own line")
            << QStringList{"kevrin/plogin", "kevrin/plogin/compact"}
            << QStringList{"kevrin/plogin/m.h|", "kevrin/plogin/compact/w.h|#include \"kevrin/plogin/m.h\"\n",
                           "kevrin/plogin/m.cpp|#include \"kevrin/plogin/compact/w.h\"\n"}
            << QStringList{"kevrin/plogin/m.cpp includes kevrin/plogin/compact/w.h",
                           "(kevrin/plogin -> kevrin/plogin/compact -> kevrin/plogin)"}
            << 2;
        // The unlisted file is reported once for itself. The include in base/c.cpp is reported
        // twice, for reaching into kevrin/ and for its unlisted target.
        QTest::newRow("folder missing from the list")
            << QStringList{"base", "kevrin/main.cpp"}
            << QStringList{"base/a.h|", "kevrin/main.cpp|#include \"base/a.h\"\n", "kevrin/extra/b.cpp|",
                           "base/c.cpp|#include \"kevrin/extra/b.cpp\"\n"}
            << QStringList{"kevrin/extra/b.cpp lies in no folder of the stack list",
                           "base/c.cpp includes kevrin/extra/b.cpp, which lies in no folder"}
            << 3;
        // None of these folders is listed except base, so reading any other would show up as a
        // file outside the list.
        QTest::newRow("tests, benchmarks and build trees are not read")
            << QStringList{"base"}
            << QStringList{"base/a.h|", "tests/t.cpp|#include \"base/a.h\"\n", "bench/b.cpp|",
                           "out/CMakeCache.txt|", "out/gen/moc.cpp|#include \"base/a.h\"\n"}
            << QStringList() << 0;
        QTest::newRow("folder listed twice")
            << QStringList{"base", "kevrin/http base/"} << QStringList{"base/a.h|"}
            << QStringList{"base is listed twice in the stack list"} << 1;
    }

    void findsLayeringFaults()
    {
        QFETCH(QStringList, layers);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QFETCH(int, problemCount);

        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QDir root(tree.path());
        for (const QString& entry : files) {
            const QString path = entry.section(QLatin1Char('|'), 0, 0);
            QVERIFY(root.mkpath(QFileInfo(path).path()));
            QFile file(root.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Takes everything after the first '|', so the text may contain that character. The
            // file is closed at the end of each pass, before the check reads it.
            file.write(entry.section(QLatin1Char('|'), 1).toUtf8());
        }

        const StackList stack = readStackList(stackListText(layers));
        // Makes sure each given line became a layer before the problems are judged.
        QCOMPARE(stack.layers.size(), layers.size());
        const QStringList problems = StackCheck(tree.path(), stack).run();
        const QString all = problems.join(QLatin1Char('\n'));
        for (const QString& fragment : expected)
            QVERIFY2(all.contains(fragment), qPrintable(QStringLiteral("missing: %1\ngot:\n%2").arg(fragment, all)));
        // Catches extra reports that the fragments above would not notice, and in the rows without
        // fragments it is the whole test.
        QVERIFY2(problems.size() == problemCount, qPrintable(all));
    }

    void readsOnlyTheMarkedList()
    {
        // One entry stands before the opening line and one after the closing line; neither may
        // show up among the layers.
        const QString text = QStringLiteral("# base | not yet in the list\n") + stackListText({"base", "kevrin/http"})
            + QStringLiteral("#   kevrin/model | after the list\n");
        const StackList stack = readStackList(text);
        QVERIFY(stack.problems.isEmpty());
        QCOMPARE(stack.layers, (QVector<QStringList>{{"base"}, {"kevrin/http"}}));

        QVERIFY(!readStackList(QStringLiteral("# base\n")).problems.isEmpty());
        QString unclosed = stackListText({"base"});
        // What remains of the closing line is a bare "#", which makes no layer. The blank line
        // after it ends the reading with the list still open.
        unclosed.remove(kStackEnd);
        QVERIFY(!readStackList(unclosed).problems.isEmpty());
    }
};

// The .moc include below supplies the code generated for Q_OBJECT, which is needed here because
// the class is declared in a .cpp file.
VX_TEST_CORE_MAIN(TstLibraryStack)
#include "tst_librarystack.moc"
