/*
 * Lets only http and https links with a host reach the desktop's URL handler. It also gives the
 * buy-link sign suffix, which the settings can override.
 */
#include "plugins/store/storelinks.h"

#include "shell/mainsetting.h"

#include <QDesktopServices>
#include <QSettings>

const char kBuySignSuffix[] = "kSt0re";

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openStoreLink(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!isWebUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}

QString buySignSuffix()
{
    const QString value =
        MainSetting::mainSettingObj()->value(QStringLiteral("store/sign_suffix")).toString();
    // An empty or absent setting falls back to the built-in constant.
    return value.isEmpty() ? QString::fromLatin1(kBuySignSuffix) : value;
}
