#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The reporter's argument parser: key=value arguments (a leading "-" or "/" is dropped), keys
// upper-cased, values kept as given. A key without "=" holds "true".
class CommandLine
{
public:
    // The process-wide parser over the application's arguments, created on first use.
    static CommandLine *instance();

    // Parses an argument list, the program's own path included.
    explicit CommandLine(const QStringList &arguments);
    // Parses one raw command-line text, split into tokens with the quoting rules of the reporter
    // (length < 0: the whole text).
    explicit CommandLine(const QString &commandLine, int length = -1);

    // The value stored under key (any letter case); an empty text when there is none.
    QString value(const QString &key) const;
    bool isTrue(const QString &key) const;
    bool isFalse(const QString &key) const;

private:
    bool parseArg(const QString &arg);
    void parseToken(const QString &token);

    QMap<QString, QString> m_values;
};
