// libFuzzer target for the store's catalogue parser: any reply gives true or false without a
// crash, and the parser's promises hold: lists are only appended to, a true parse reads the
// same again (every field of every product, every advertisement text), and every product of a true parse has a user text that is empty or ends in
// "+ Users".

#include "plugins/store/parsestorereply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

static_assert(sizeof(AppStoreData) == 11 * sizeof(QString), "a new field belongs in sameFields");

bool sameFields(const AppStoreData &a, const AppStoreData &b)
{
    return a.id == b.id && a.productname == b.productname && a.usenum == b.usenum && a.picurl == b.picurl
        && a.logopic == b.logopic && a.propic == b.propic && a.freepic == b.freepic && a.linkurl == b.linkurl
        && a.buyurl == b.buyurl && a.downloadurl == b.downloadurl && a.desc == b.desc;
}

} // namespace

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
        for (int i = 0; i < again.size(); ++i) {
            if (!sameFields(*again[i], *products[i + 1]))
                std::abort();
        }
        if (againAds != ads.mid(1))
            std::abort();
    }
    return 0;
}
