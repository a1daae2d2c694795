// libFuzzer target for the store's catalogue parser: any reply gives true or false without a
// crash, and the parser's promises hold: lists are only appended to, a true parse reads the
// same again, and every product of a true parse has a user text that is empty or ends in
// "+ Users".

#include "plugins/store/parsestorereply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As the store hands the reply over: decoded from UTF-8 and encoded again.
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const std::string text = QString::fromUtf8(raw.data(), int(raw.size())).toUtf8().toStdString();
    for (const std::string *reply : {&raw, &text}) {
        QList<AppStoreDataPtr> products = {AppStoreDataPtr::create()};
        QStringList ads = {QStringLiteral("kept")};
        const bool ok = parseStoreReply(*reply, products, ads);
        if (products.isEmpty() || !products.first()->id.isEmpty() || ads.value(0) != QLatin1String("kept"))
            std::abort();   // appended, never replaced
        if (!ok)
            continue;
        for (int i = 1; i < products.size(); ++i) {
            const QString &users = products[i]->usenum;
            if (!users.isEmpty() && !users.endsWith(QLatin1String("+ Users")))
                std::abort();
        }
        QList<AppStoreDataPtr> again;
        QStringList againAds;
        if (!parseStoreReply(*reply, again, againAds) || again.size() != products.size() - 1
            || againAds.size() != ads.size() - 1)
            std::abort();   // the same reply reads the same way
    }
    return 0;
}
