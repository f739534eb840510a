#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Turns command-line arguments into key/value pairs. One argument may carry several
// pairs joined by "&&"; a bare word becomes a key with an empty value.
class CArgumentParser {
public:
    static void ParseArguments(const QStringList& arguments, QMap<QString, QString>& result);
    // The raw form keeps only arguments that are exactly one key=value pair.
    static void ParseArguments(int argc, char** argv, QMap<QString, QString>& result);
};
