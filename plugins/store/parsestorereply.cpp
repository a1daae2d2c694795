/*
 * Turns the store's catalogue reply into product records and advertisement texts. A quick
 * character scan first refuses documents nested too deeply. Boost's property tree then reads the
 * JSON, and the "freead" and "productlist" children are walked in order. formatUserCount builds
 * the "usenum" label with digit groups. Any exception ends parsing with false, leaving earlier
 * appends in place.
 */
#include "plugins/store/parsestorereply.h"

#include <QCoreApplication>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace pt = boost::property_tree;

namespace {

// True when arrays and objects nest no deeper than the limit. Brackets inside strings do not
// count; the text need not be valid JSON (the reader judges that).
bool nestingWithinLimit(const std::string &text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Inside a string, a backslash makes the next character literal, so an escaped quote does
        // not end the string and brackets stay uncounted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Only openers are checked: "[[1]]" reaches depth 2, and with a limit of 64 the 65th
            // nested opener returns false.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

QString text(const pt::ptree &product, const char *key)
{
    // get<std::string> throws when the key is missing, and the caller's catch turns that into
    // false.
    return QString::fromStdString(product.get<std::string>(key));
}

} // namespace

bool parseStoreReply(const std::string &reply, QList<AppStoreDataPtr> &products,
                     QStringList &adTexts)
{
    // This runs before anything is read, so a refused reply leaves both output lists untouched.
    if (!nestingWithinLimit(reply, kMaxCatalogueDepth))
        return false;
    try {
        pt::ptree root;
        std::istringstream stream(reply);
        pt::read_json(stream, root);

        // get_child throws when "freead" is absent; each array element's text is in data(), and
        // empty texts are skipped.
        for (const auto &child : root.get_child("freead")) {
            const QString ad = QString::fromStdString(child.second.data());
            if (!ad.isEmpty())
                adTexts.append(ad);
        }

        for (const auto &child : root.get_child("productlist")) {
            const pt::ptree &item = child.second;
            auto data = AppStoreDataPtr::create();
            data->id = text(item, "id");
            data->productname = text(item, "productname");
            // get<int> throws on a non-numeric value; zero leaves usenum unset.
            const int users = item.get<int>("usenum");
            if (users != 0) {
                // For example, 1500 gives "1,500" followed by the translated "+ Users".
                data->usenum = formatUserCount(static_cast<std::uint32_t>(users))
                               + QCoreApplication::translate("ListViewItemWidget", "+ Users");
            }
            data->picurl = text(item, "picurl");
            data->logopic = text(item, "logopic");
            data->propic = text(item, "propic");
            data->freepic = text(item, "freepic");
            data->linkurl = text(item, "linkurl");
            data->desc = text(item, "desc");
            data->buyurl = text(item, "buyurl");
            data->downloadurl = text(item, "downloadurl");
            products.append(data);
        }
        return true;
    } catch (...) {
        // Reader errors, missing keys, bad numbers and allocation failures alike.
        return false;
    }
}

QString formatUserCount(std::uint32_t count)
{
    if (count < 1000)
        return QString::number(count);
    QStringList groups;
    // Groups are taken from the least significant end and prepended: 1002003 gives "1", "2", "3".
    while (count != 0) {
        groups.prepend(QString::number(count % 1000));
        count /= 1000;
    }
    // The first group stays unpadded, and later ones become "002" and "003", so joining gives
    // "1,002,003".
    for (int i = 1; i < groups.size(); ++i)
        groups[i] = groups[i].rightJustified(3, QLatin1Char('0'));
    return groups.join(QLatin1Char(','));
}
