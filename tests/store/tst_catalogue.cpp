// The catalogue parser over good, partial and garbage replies, and the user-count text.

#include "plugins/store/parsestorereply.h"

#include <QtTest>

#include <string>

namespace {

// A complete product object; `drop` leaves out one key, `usenum` replaces the count's JSON.
QByteArray product(int n, const QByteArray &drop = QByteArray(), const QByteArray &usenum = "1500")
{
    // Every field carries n's digits: n = 1 gives id "101", name "Product 1" and pic1.png, as
    // fields() expects.
    const QByteArray s = QByteArray::number(n);
    // Rows that drop downloadurl or id show that a missing required key fails the whole parse.
    QList<QPair<QByteArray, QByteArray>> fields = {
        {"id", "\"10" + s + "\""},
        {"productname", "\"Product " + s + "\""},
        {"usenum", usenum},
        {"picurl", "\"http://h/pic" + s + ".png\""},
        {"logopic", "\"http://h/logo" + s + ".png\""},
        {"propic", "\"http://h/pro" + s + ".png\""},
        {"freepic", "\"http://h/free" + s + ".png\""},
        {"linkurl", "\"http://h/p" + s + "\""},
        {"desc", "\"Description " + s + "\""},
        {"buyurl", "\"https://h/buy" + s + "\""},
        {"downloadurl", "\"http://h/dl" + s + "\""},
    };
    QByteArrayList parts;
    for (const auto &f : fields) {
        // The default empty drop matches no key, so all fields are kept.
        if (f.first != drop)
            parts << "\"" + f.first + "\": " + f.second;
    }
    // Values are pasted as raw JSON with no escaping, so callers must pass valid JSON fragments
    // such as quoted strings.
    return "{" + parts.join(", ") + "}";
}

QByteArray document(const QByteArray &freead, const QByteArrayList &products)
{
    // freead is raw JSON, so rows can pass arrays, objects or malformed values.
    return "{\"freead\": " + freead + ", \"productlist\": [" + products.join(", ") + "]}";
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void fields();
    void parse_data();
    void parse();
    void deepNesting();
    void formatUserCount_data();
    void formatUserCount();
};

void TestCatalogue::fields()
{
    QList<AppStoreDataPtr> products;
    QStringList ads;
    // Unknown keys, "other" at the top and "extra" in a product, are ignored; the second product
    // gives id as a JSON number and usenum as the string "0".
    const QByteArray doc = "{\"other\": 1, \"freead\": [\"<a href=\\\"http://h/x\\\">Sale</a>\", \"Caf\xc3\xa9\"],"
                           " \"productlist\": [" + product(1) + ", {\"id\": 1002, \"productname\": \"\xe4\xb8\xad\","
                           " \"usenum\": \"0\", \"picurl\": \"\", \"logopic\": \"\", \"propic\": \"\","
                           " \"freepic\": \"\", \"linkurl\": \"\", \"desc\": \"\", \"buyurl\": \"\","
                           " \"downloadurl\": \"\", \"extra\": [1, 2]}]}";
    QVERIFY(parseStoreReply(doc.toStdString(), products, ads));
    // JSON escapes are decoded, so the ad holds plain quotes, and the UTF-8 bytes become é.
    QCOMPARE(ads, QStringList({QStringLiteral("<a href=\"http://h/x\">Sale</a>"), QStringLiteral("Caf\u00e9")}));
    QCOMPARE(products.size(), 2);
    const AppStoreData &p = *products[0];
    QCOMPARE(p.id, QStringLiteral("101"));
    QCOMPARE(p.productname, QStringLiteral("Product 1"));
    // The count is grouped with commas and followed by "+ Users": 1500 gives "1,500+ Users".
    QCOMPARE(p.usenum, QStringLiteral("1,500+ Users"));
    QCOMPARE(p.picurl, QStringLiteral("http://h/pic1.png"));
    QCOMPARE(p.logopic, QStringLiteral("http://h/logo1.png"));
    QCOMPARE(p.propic, QStringLiteral("http://h/pro1.png"));
    QCOMPARE(p.freepic, QStringLiteral("http://h/free1.png"));
    QCOMPARE(p.linkurl, QStringLiteral("http://h/p1"));
    QCOMPARE(p.desc, QStringLiteral("Description 1"));
    QCOMPARE(p.buyurl, QStringLiteral("https://h/buy1"));
    QCOMPARE(p.downloadurl, QStringLiteral("http://h/dl1"));
    // A number given as JSON number is read as its digits; texts are UTF-8.
    QCOMPARE(products[1]->id, QStringLiteral("1002"));
    QCOMPARE(products[1]->productname, QStringLiteral("\u4e2d"));
    // A count of zero gives an empty text rather than "0+ Users", though formatUserCount(0) alone
    // gives "0".
    QVERIFY(products[1]->usenum.isEmpty());
}

void TestCatalogue::parse_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("ads");
    QTest::addColumn<int>("products");
    QTest::addColumn<QString>("firstUsers");

    const QStringList ab = {QStringLiteral("A"), QStringLiteral("B")};
    const QByteArray twoAds = "[\"A\", \"B\"]";

    QTest::newRow("empty lists") << document("[]", {}) << true << QStringList() << 0 << QString();
    QTest::newRow("two products") << document(twoAds, {product(1), product(2)}) << true << ab << 2
                                  << QStringLiteral("1,500+ Users");
    // Objects are accepted where arrays are expected; their member values are read as list items.
    QTest::newRow("lists as objects")
        << QByteArray("{\"freead\": {\"x\": \"A\", \"y\": \"B\"}, \"productlist\": {\"p\": " + product(1) + "}}")
        << true << ab << 1 << QStringLiteral("1,500+ Users");
    // Only non-empty strings become ads: the empty string, the nested object and the nested array
    // are skipped without failing.
    QTest::newRow("empty, text and object ads") << document("[\"\", \"A\", {\"t\": \"B\"}, [\"C\"]]", {})
                                                << true << QStringList({QStringLiteral("A")}) << 0 << QString();
    // null and true are kept as their JSON text.
    QTest::newRow("null ad is the reader's text") << document("[null, true]", {}) << true
                                                  << QStringList({QStringLiteral("null"), QStringLiteral("true")})
                                                  << 0 << QString();
    QTest::newRow("freead missing") << QByteArray("{\"productlist\": [" + product(1) + "]}") << false
                                    << QStringList() << 0 << QString();
    // Ads read before the failure stay in the list: a reply without productlist still yields A and
    // B.
    QTest::newRow("productlist missing") << QByteArray("{\"freead\": [\"A\", \"B\"]}") << false << ab << 0
                                         << QString();
    // Parsing stops at the first bad product: product 1 is kept, product 3 is never read, so the
    // count is 1.
    QTest::newRow("second product lacks downloadurl")
        << document(twoAds, {product(1), product(2, "downloadurl"), product(3)}) << false << ab << 1
        << QStringLiteral("1,500+ Users");
    QTest::newRow("first product lacks id") << document(twoAds, {product(1, "id")}) << false << ab << 0
                                            << QString();
    QTest::newRow("product that is not an object") << document("[]", {"\"text\""}) << false
                                                   << QStringList() << 0 << QString();
    QTest::newRow("usenum 0") << document("[]", {product(1, QByteArray(), "0")}) << true << QStringList()
                              << 1 << QString();
    QTest::newRow("usenum as string") << document("[]", {product(1, QByteArray(), "\"1000001\"")}) << true
                                      << QStringList() << 1 << QStringLiteral("1,000,001+ Users");
    // A leading plus sign and surrounding blanks are accepted inside a string count.
    QTest::newRow("usenum sign and blanks") << document("[]", {product(1, QByteArray(), "\" +42 \"")})
                                            << true << QStringList() << 1 << QStringLiteral("42+ Users");
    // A negative count wraps into unsigned 32 bits: -1 gives 4,294,967,295.
    QTest::newRow("usenum negative") << document("[]", {product(1, QByteArray(), "-1")}) << true
                                     << QStringList() << 1 << QStringLiteral("4,294,967,295+ Users");
    QTest::newRow("usenum 12abc") << document("[]", {product(1, QByteArray(), "\"12abc\"")}) << false
                                  << QStringList() << 0 << QString();
    QTest::newRow("usenum fraction") << document("[]", {product(1, QByteArray(), "1.5")}) << false
                                     << QStringList() << 0 << QString();
    // One past the largest signed 32-bit value fails, even though -1 is accepted.
    QTest::newRow("usenum past 32 bits") << document("[]", {product(1, QByteArray(), "2147483648")})
                                         << false << QStringList() << 0 << QString();
    QTest::newRow("usenum empty") << document("[]", {product(1, QByteArray(), "\"\"")}) << false
                                  << QStringList() << 0 << QString();
    QTest::newRow("usenum object") << document("[]", {product(1, QByteArray(), "{}")}) << false
                                   << QStringList() << 0 << QString();
    QTest::newRow("empty reply") << QByteArray() << false << QStringList() << 0 << QString();
    QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << false
                                     << QStringList() << 0 << QString();
    // Cutting at 60 bytes stops the text in the middle of the document.
    QTest::newRow("cut short") << document(twoAds, {product(1)}).left(60) << false << QStringList() << 0
                               << QString();
    // One extra closing brace after a complete document fails, so the whole input must be
    // consumed.
    QTest::newRow("trailing garbage") << QByteArray(document(twoAds, {}) + "}") << false << QStringList()
                                      << 0 << QString();
    QTest::newRow("top-level array") << QByteArray("[1, 2]") << false << QStringList() << 0 << QString();
    // sizeof minus one drops the terminating NUL but keeps the one inside the string.
    static const char withNul[] = "{\"freead\": [\"A\0\"], \"productlist\": []}";
    QTest::newRow("nul byte") << QByteArray(withNul, int(sizeof withNul) - 1) << false
                              << QStringList() << 0 << QString();
    QTest::newRow("invalid utf-8") << QByteArray("{\"freead\": [\"\xff\xfe\"], \"productlist\": []}") << false
                                   << QStringList() << 0 << QString();
    // Brackets inside strings do not count as nesting.
    QTest::newRow("brackets in strings") << document("[\"[[[[{{{{\"]", {}) << true
                                         << QStringList({QStringLiteral("[[[[{{{{")}) << 0 << QString();
}

void TestCatalogue::parse()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QStringList, ads);
    QFETCH(int, products);
    QFETCH(QString, firstUsers);

    QList<AppStoreDataPtr> list;
    QStringList adList;
    QCOMPARE(parseStoreReply(reply.toStdString(), list, adList), ok);
    QCOMPARE(adList, ads);
    QCOMPARE(list.size(), products);
    // The count text is only checked when the row expects products.
    if (products > 0)
        QCOMPARE(list.first()->usenum, firstUsers);

    // The lists are appended to, never replaced.
    QList<AppStoreDataPtr> more = {AppStoreDataPtr::create()};
    QStringList moreAds = {QStringLiteral("kept")};
    // The return value is ignored here; only what is appended matters, including partial results
    // from a failed parse.
    parseStoreReply(reply.toStdString(), more, moreAds);
    QCOMPARE(more.size(), products + 1);
    // On failure, anything read before the error is still appended after "kept".
    QCOMPARE(moreAds, QStringList(QStringLiteral("kept")) + ads);
}

void TestCatalogue::deepNesting()
{
    // The reader recurses per level: a hostile reply must fail, not overflow the stack.
    QList<AppStoreDataPtr> list;
    QStringList ads;
    // 200000 nested arrays inside freead, then 500000 unclosed braces, test the depth limit in
    // both closed and open forms.
    const std::string deep = "{\"freead\": " + std::string(200000, '[') + std::string(200000, ']')
                             + ", \"productlist\": []}";
    QVERIFY(!parseStoreReply(deep, list, ads));
    const std::string open(500000, '{');
    QVERIFY(!parseStoreReply(open, list, ads));

    // Reasonable nesting still reads.
    const int depth = kMaxCatalogueDepth - 2;
    const std::string nested = "{\"freead\": [\"A\", " + std::string(depth - 1, '[') + std::string(depth - 1, ']')
                               + "], \"productlist\": []}";
    QVERIFY(parseStoreReply(nested, list, ads));
    // Empty nested arrays add no ads, and the failed deep calls above appended nothing, so only
    // "A" is present.
    QCOMPARE(ads, QStringList(QStringLiteral("A")));
}

void TestCatalogue::formatUserCount_data()
{
    QTest::addColumn<quint32>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << QStringLiteral("0");
    QTest::newRow("999") << 999u << QStringLiteral("999");
    QTest::newRow("1000") << 1000u << QStringLiteral("1,000");
    QTest::newRow("1001") << 1001u << QStringLiteral("1,001");
    QTest::newRow("1500") << 1500u << QStringLiteral("1,500");
    QTest::newRow("10010") << 10010u << QStringLiteral("10,010");
    QTest::newRow("1000001") << 1000001u << QStringLiteral("1,000,001");
    QTest::newRow("1234567") << 1234567u << QStringLiteral("1,234,567");
    QTest::newRow("max") << 4294967295u << QStringLiteral("4,294,967,295");
}

void TestCatalogue::formatUserCount()
{
    QFETCH(quint32, count);
    QFETCH(QString, text);
    // The :: prefix calls the free formatUserCount function rather than this test slot of the same
    // name.
    QCOMPARE(::formatUserCount(count), text);
}

// The parser needs no QApplication or event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
