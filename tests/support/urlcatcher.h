#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches the links the code opens in the browser (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};
