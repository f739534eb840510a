/*
 * Splits start arguments at "=" and stores the pairs in the caller's map, which is not cleared
 * first, so a later duplicate key replaces the earlier value.
 */
#include "base/argumentparser.h"

#include "base/logfront.h"

#include <QDebug>

void CArgumentParser::ParseArguments(const QStringList& arguments, QMap<QString, QString>& result)
{
    QString listText;
    QDebug(&listText) << arguments;
    VXLOG_DEBUG(QStringLiteral("arguments: ") + listText);
    const QString pairSeparator = QStringLiteral("&&");
    const QChar equals = QLatin1Char('=');
    for (const QString& argument : arguments) {
        if (argument.contains(pairSeparator)) {
            const QStringList parts = argument.split(pairSeparator, Qt::KeepEmptyParts);
            for (const QString& part : parts) {
                // A part counts only with exactly one "=": from "a=1&&b&&c=2=3" only a is stored,
                // since b gives one piece and the last part three.
                const QStringList pieces = part.split(equals, Qt::KeepEmptyParts);
                if (pieces.size() == 2)
                    result[pieces.at(0)] = pieces.at(1);
            }
        } else if (argument.contains(equals)) {
            const QStringList pieces = argument.split(equals, Qt::KeepEmptyParts);
            if (pieces.size() == 2)
                result[pieces.at(0)] = pieces.at(1);
        } else {
            result[argument] = QString();
        }
    }
}

void CArgumentParser::ParseArguments(int argc, char** argv, QMap<QString, QString>& result)
{
    if (argc <= 0 || !argv)
        return;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // There is no split at "&&" in this form: "a=1&&b=2" gives three pieces and is dropped, as
        // is a bare word such as the usual argv[0].
        const QStringList pieces = argument.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (pieces.size() == 2)
            result[pieces.at(0)] = pieces.at(1);
    }
}
