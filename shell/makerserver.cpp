/*
 * Builds maker-server URLs from a base taken from the environment or a default, plus a path and an
 * optional query.
 */
#include "shell/makerserver.h"

#include <QByteArray>

QString makerServerUrl()
{
    QString base = QString::fromLocal8Bit(qgetenv("FIXWRIGHT_SERVER")).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("http://www.kestrune.example");
    // Every trailing slash is removed, so a path appended later starts with exactly one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl makerServerUrl(const QString &path, const QString &query)
{
    QUrl url(makerServerUrl() + path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}
