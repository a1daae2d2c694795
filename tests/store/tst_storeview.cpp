// The store's model, page widget and tiles against a local maker's server: the catalogue
// request, the states and pages, the rows and tiles, the pictures, the advertisement strip and
// every link, opened through a URL handler of the test.

#include "tests/support/fixture.h"
#include "tests/support/procstatus.h"
#include "storeserver.h"

#include "controls/versioninfo.h"
#include "plugins/store/listviewitemwidget.h"
#include "plugins/store/mylistviewmodel.h"
#include "plugins/store/picturefetcher.h"
#include "plugins/store/shopmerewidget.h"
#include "plugins/store/storelinks.h"
#include "shell/languagetranslator.h"
#include "shell/mainsetting.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kCatalogue = "/software/shopmere.php";

QByteArray png(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return pngData(image);
}

QByteArray jsonText(const QString &s)
{
    QByteArray out = "\"";
    for (const QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += '\\';
        out += QString(c).toUtf8();
    }
    return out + "\"";
}

struct Product {
    QString id, name, users = QStringLiteral("1500"), pic, logo, badge, link, desc, buy, download;
    bool complete = true;   // false: "downloadurl" is missing

    QByteArray json() const
    {
        QByteArray j = "{\"id\": " + jsonText(id) + ", \"productname\": " + jsonText(name)
                       + ", \"usenum\": " + users.toUtf8() + ", \"picurl\": " + jsonText(pic)
                       + ", \"logopic\": " + jsonText(logo) + ", \"propic\": \"\", \"freepic\": "
                       + jsonText(badge) + ", \"linkurl\": " + jsonText(link) + ", \"desc\": "
                       + jsonText(desc) + ", \"buyurl\": " + jsonText(buy);
        if (complete)
            j += ", \"downloadurl\": " + jsonText(download);
        return j + "}";
    }
};

Product product(int n)
{
    Product p;
    p.id = QString::number(1000 + n);
    p.name = QStringLiteral("Product %1").arg(n);
    p.link = QStringLiteral("http://shop.example/p%1").arg(n);
    p.desc = QStringLiteral("Description of product %1").arg(n);
    p.buy = QStringLiteral("https://shop.example/buy%1").arg(n);
    p.download = QStringLiteral("http://shop.example/dl%1.exe").arg(n);
    return p;
}

QByteArray catalogue(const QStringList &ads, const QList<Product> &products)
{
    QByteArrayList a, p;
    for (const QString &ad : ads)
        a << jsonText(ad);
    for (const Product &pr : products)
        p << pr.json();
    return "{\"freead\": [" + a.join(", ") + "], \"productlist\": [" + p.join(", ") + "]}";
}

QList<Product> products(int count)
{
    QList<Product> list;
    for (int i = 1; i <= count; ++i)
        list << product(i);
    return list;
}

// The page widget as the store tab shows it.
std::unique_ptr<ShopmereWidget> makeWidget()
{
    auto widget = std::make_unique<ShopmereWidget>(nullptr);
    widget->resize(750, 461);
    widget->show();
    return widget;
}

QStackedWidget *pages(ShopmereWidget *w)
{
    return w->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

QListView *listView(ShopmereWidget *w)
{
    return w->findChild<QListView *>(QStringLiteral("listView"));
}

QLabel *child(QWidget *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name));
}

bool hasPicture(QWidget *w, const char *name)
{
    return !child(w, name)->pixmap(Qt::ReturnByValue).isNull();
}

QStringList s_messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_messages << text;
}

// The tiles the view holds now (dropped ones are gone once deferred deletes ran).
QList<ListViewItemWidget *> tiles(ShopmereWidget *w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return listView(w)->viewport()->findChildren<ListViewItemWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// A valid PNG of `side` x `side` black pixels, one bit each: a few kilobytes that decode to a
// picture of side * side * 4 bytes.
QByteArray hugeBlackPng(int side)
{
    const auto crc = [](const QByteArray &data) {
        quint32 c = 0xffffffffu;
        for (const char byte : data) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    const auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char(v >> (24 - 8 * i));
        return out;
    };
    const auto chunk = [&](const QByteArray &type, const QByteArray &data) {
        return be32(quint32(data.size())) + type + data + be32(crc(type + data));
    };
    const QByteArray header = be32(quint32(side)) + be32(quint32(side)) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // Each row: filter 0 and the bits; qCompress puts a 4-byte length before the zlib stream.
    const QByteArray raw(side * (1 + (side + 7) / 8), '\0');
    const QByteArray deflated = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated)
           + chunk("IEND", QByteArray());
}

// An icon (ICO, type 1) or cursor (CUR, type 2) whose one directory entry lists `listed` (0 is
// 256) and holds `image`, a PNG or a DIB.
QByteArray iconFile(int type, int listed, const QByteArray &image, int entries = 1, const QByteArray &second = QByteArray())
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); };
    const auto le32 = [&le16](qint64 v) { return le16(int(v & 0xffff)) + le16(int((v >> 16) & 0xffff)); };
    QByteArray out = le16(0) + le16(type) + le16(entries);
    qint64 offset = 6 + 16 * entries;
    for (int i = 0; i < entries; ++i) {
        const QByteArray &data = i == 0 ? image : second;
        out += char(listed) + QByteArray(1, char(listed)) + QByteArray(2, '\0') + le16(1) + le16(32)
               + le32(data.size()) + le32(offset);
        offset += data.size();
    }
    return out + image + (entries > 1 ? second : QByteArray());
}

// The header of a DIB as icons hold it (height counting the mask rows), 1 bit per pixel, with
// its two colours and no rows: enough for any reader to learn its size.
QByteArray dibHeader(int width, int height)
{
    const auto le32 = [](qint64 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char((v >> (8 * i)) & 0xff);
        return out;
    };
    return le32(40) + le32(width) + le32(2 * height) + QByteArray("\x01\x00\x01\x00", 4) + le32(0)
           + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + QByteArray(8, '\0');
}

// A real icon as Qt writes it (a 32-bit DIB).
QByteArray qtIcon(const QColor &colour, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ICO");
    return out;
}

// Open file handles of this process.
int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// Threads of this process.
int threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size();
}

// A server that misbehaves on the paths that start with one prefix: streams without end (plain
// or chunked), declares and streams a huge body, or trickles a body a byte at a time. Other
// paths get the store server's answers. It writes only while the socket's queue is short, so
// what it sent is what the client took.
class MisbehavingServer : public StoreServer
{
public:
    enum Mode { Endless, EndlessChunked, Huge, Trickle };

    MisbehavingServer(const QByteArray &path, Mode mode, const QByteArray &body = QByteArray())
        : m_path(path), m_mode(mode), m_body(body)
    {
    }

    qint64 sent() const { return m_sent; }
    // Requests of the misbehaving path.
    int hits() const { return m_hits; }

protected:
    void received(QTcpSocket *socket, const Request &request) override
    {
        if (!request.path.startsWith(m_path)) {
            StoreServer::received(socket, request);
            return;
        }
        ++m_hits;
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (m_mode == EndlessChunked)
            head += "Transfer-Encoding: chunked\r\n";
        if (m_mode == Huge)
            head += "Content-Length: 419430400\r\n";   // 400 MiB
        if (m_mode == Trickle)
            head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        socket->write(head + "\r\n");
        QPointer<QTcpSocket> guarded(socket);
        if (m_mode == Trickle) {
            auto *timer = new QTimer(socket);
            auto trickled = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [this, guarded, timer, trickled] {
                if (!guarded || *trickled >= m_body.size()) {
                    timer->stop();
                    return;
                }
                m_sent += guarded->write(m_body.mid((*trickled)++, 1));
            });
            timer->start(100);
            return;
        }
        const bool chunked = m_mode == EndlessChunked;
        const auto more = [this, guarded, chunked] {
            static const QByteArray chunk(64 * 1024, 'x');
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState
                && guarded->bytesToWrite() < chunk.size()) {
                guarded->write(chunked ? "10000\r\n" + chunk + "\r\n" : chunk);
                m_sent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

private:
    QByteArray m_path;
    Mode m_mode;
    QByteArray m_body;
    int m_hits = 0;
    qint64 m_sent = 0;
};

} // namespace

class TestStoreView : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestBodyAndHeaders_data();
    void requestBodyAndHeaders();
    void noSecondRequest();
    void replies_data();
    void replies();
    void connectionRefused();
    void silentServerFails();
    void retryAfterPartialReply();
    void oversizedOrEndlessReplies_data();
    void oversizedOrEndlessReplies();
    void hugeTextsAreCut();
    void pictureDeclaringHugeSize();
    void gifScreenIsItsDeclaredSize();
    void iconsAreWeighedByWhatTheyHold_data();
    void iconsAreWeighedByWhatTheyHold();
    void catalogueOfIconBombs();
    void shownPictureIsWhatTheLabelShows_data();
    void shownPictureIsWhatTheLabelShows();
    void largeCatalogueWithTricklingPictures();
    void tilesAndPictures();
    void advertisementStrip_data();
    void advertisementStrip();
    void advertisementRotation();
    void advertisementLinks_data();
    void advertisementLinks();
    void tileLinks_data();
    void tileLinks();
    void signSuffixSetting();
    void hoverPanel();
    void quickCrossing();
    void droppedWhileLoading();

private:
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<StoreServer> m_server;
    QList<QUrl> m_opened;
};

void TestStoreView::initTestCase()
{
    m_machine = std::make_unique<TestMachine>(QStringLiteral("win7x64"));
    QVERIFY(m_machine->isValid());
    m_server = std::make_unique<StoreServer>();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

void TestStoreView::init()
{
    m_server->clearRequests();
    m_opened.clear();
}

void TestStoreView::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestStoreView::requestBodyAndHeaders_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QByteArray>("body");
    // Before the main window loads English the language is still empty. Rows run in order: the
    // language cannot be unset once loaded.
    QTest::newRow("first request") << QString() << 0
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN7&pdlang="
                      "&encrypt_code=&encrypt_type=decodestr");
    QTest::newRow("64-bit process") << QString() << 9
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN764&pdlang="
                      "&encrypt_code=&encrypt_type=decodestr");
    QTest::newRow("english loaded") << QStringLiteral("english") << 0
        << QByteArray("pdt_name=fixwrightTool&pdt_version=2.0.0&sys_version=WIN7&pdlang=english"
                      "&encrypt_code=&encrypt_type=decodestr");
}

void TestStoreView::requestBodyAndHeaders()
{
    QFETCH(QString, language);
    QFETCH(int, architecture);
    QFETCH(QByteArray, body);

    if (!language.isEmpty()) {
        LanguageTranslator::instance()->setCurrentLanguage(language);
        QCOMPARE(LanguageTranslator::instance()->currentLanguage(), language);
    }
    m_machine->setValue(QStringLiteral("Process/Architecture"), architecture);
    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    m_machine->setValue(QStringLiteral("Process/Architecture"), 0);
    QCOMPARE(pages(widget.get())->currentIndex(), 0);
    QCOMPARE(widget->model()->state(), int(MyListViewModel::StateRunning));

    QTRY_COMPARE(m_server->requests().size(), 1);
    const StoreServer::Request r = m_server->requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, kCatalogue);
    QCOMPARE(r.body, body);
    QCOMPARE(r.header("content-length"), QByteArray::number(body.size()));
    // The form type that Qt puts on a body without a type of its own; nothing else of ours.
    QCOMPARE(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const QSet<QByteArray> standard = {"host", "content-type", "content-length", "connection",
                                       "accept-encoding", "accept-language", "user-agent"};
    for (const auto &h : r.headers)
        QVERIFY2(standard.contains(h.first), h.first.constData());
}

void TestStoreView::noSecondRequest()
{
    // While a request runs, and after a catalogue loaded, choosing the tab sends nothing.
    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(m_server->requests().size(), 1);
    widget->startLoading();
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 1);

    m_server->answer(kCatalogue, 200, catalogue({}, products(1)));
    auto loaded = makeWidget();
    loaded->startLoading();
    QTRY_COMPARE(loaded->model()->state(), int(MyListViewModel::StateLoaded));
    loaded->startLoading();
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(pages(loaded.get())->currentIndex(), 1);
}

void TestStoreView::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("resets");

    QList<Product> partial = products(3);
    partial[1].complete = false;
    const int loaded = MyListViewModel::StateLoaded;
    const int failed = MyListViewModel::StateFailed;
    QTest::newRow("good") << 200 << catalogue({QStringLiteral("A")}, products(2)) << loaded << 2 << 1;
    QTest::newRow("no products") << 200 << catalogue({}, {}) << loaded << 0 << 0;
    QTest::newRow("partial: second product incomplete") << 200 << catalogue({}, partial) << failed << 1 << 1;
    QTest::newRow("garbage") << 200 << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 18) << failed << 0 << 0;
    QTest::newRow("empty body") << 200 << QByteArray() << failed << 0 << 0;
    QTest::newRow("server error with a catalogue") << 500 << catalogue({}, products(2)) << failed << 0 << 0;
    QTest::newRow("not found") << 404 << QByteArray("<html>not found</html>") << failed << 0 << 0;
}

void TestStoreView::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    QFETCH(int, rows);
    QFETCH(int, resets);

    m_server->answer(kCatalogue, status, reply);
    auto widget = makeWidget();
    MyListViewModel *model = widget->model();
    QSignalSpy finished(model, &MyListViewModel::initfinished_signal);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QMovie *movie = child(widget.get(), "label_load_gif")->movie();
    QVERIFY(movie);
    widget->startLoading();
    // The loading page turns its movie until the result shows.
    QCOMPARE(movie->state(), QMovie::Running);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(movie->state(), QMovie::NotRunning);
    QCOMPARE(finished.first().first().toInt(), state);
    QCOMPARE(model->state(), state);
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(reset.size(), resets);
    QCOMPARE(pages(widget.get())->currentIndex(), state == MyListViewModel::StateLoaded ? 1 : 2);
    // The display role carries the product name; every other role nothing.
    if (rows > 0) {
        QCOMPARE(model->index(0).data().toString(), QStringLiteral("Product 1"));
        QVERIFY(!model->index(0).data(Qt::DecorationRole).isValid());
    }
    QVERIFY(!model->index(rows).data().isValid());
}

void TestStoreView::connectionRefused()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:" + QByteArray::number(port));
    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateFailed));
    QCOMPARE(pages(widget.get())->currentIndex(), 2);
    QVERIFY(!widget->findChild<QFrame *>(QStringLiteral("frame_advertise"))->isVisible());
}

void TestStoreView::silentServerFails()
{
    // A server that accepts and never answers: the request ends by its time limit on the
    // failure page, from which the user can retry.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:" + QByteArray::number(silent.serverPort()));
    const int previous = MyListViewModel::transferTimeout();
    MyListViewModel::setTransferTimeout(300);
    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    QTRY_COMPARE_WITH_TIMEOUT(widget->model()->state(), int(MyListViewModel::StateFailed), 5000);
    MyListViewModel::setTransferTimeout(previous);
    QCOMPARE(pages(widget.get())->currentIndex(), 2);
}

void TestStoreView::retryAfterPartialReply()
{
    // A first reply that fails after three products; the retry's reply holds one product. The
    // view must end with that one row only, and the strip with the retry's texts only.
    QList<Product> first = products(4);
    first[3].complete = false;
    m_server->answer(kCatalogue, 200, catalogue({QStringLiteral("old")}, first));
    auto widget = makeWidget();
    MyListViewModel *model = widget->model();
    widget->startLoading();
    QTRY_COMPARE(model->state(), int(MyListViewModel::StateFailed));
    QCOMPARE(model->rowCount(), 3);
    pages(widget.get())->setCurrentIndex(1);   // let the view make the three tiles
    widget->grab();
    QCOMPARE(tiles(widget.get()).size(), 3);
    pages(widget.get())->setCurrentIndex(2);

    m_server->hold(kCatalogue);
    widget->startLoading();
    QCOMPARE(pages(widget.get())->currentIndex(), 0);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(tiles(widget.get()).isEmpty());   // the view dropped the old rows with the list
    QTRY_COMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().last().body.contains(
        "&pdlang=" + LanguageTranslator::instance()->currentLanguage().toUtf8() + "&"));

    widget->startLoading();   // still running: nothing more is sent
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 2);

    m_server->release(kCatalogue, 200, catalogue({QStringLiteral("new")}, {product(9)}));
    QTRY_COMPARE(model->state(), int(MyListViewModel::StateLoaded));
    QCOMPARE(pages(widget.get())->currentIndex(), 1);
    QCOMPARE(model->rowCount(), 1);
    widget->grab();
    const QList<ListViewItemWidget *> now = tiles(widget.get());
    QCOMPARE(now.size(), 1);
    QCOMPARE(now.first()->productData()->productname, QStringLiteral("Product 9"));
    QCOMPARE(widget->advertisements(), QStringList(QStringLiteral("new")));
    QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), QStringLiteral("new"));
}

void TestStoreView::oversizedOrEndlessReplies_data()
{
    QTest::addColumn<bool>("picture");   // the misbehaving reply: a picture, else the catalogue
    QTest::addColumn<int>("mode");
    QTest::newRow("catalogue streams without end") << false << int(MisbehavingServer::Endless);
    QTest::newRow("catalogue streams chunks without end") << false << int(MisbehavingServer::EndlessChunked);
    QTest::newRow("catalogue of 400 MiB") << false << int(MisbehavingServer::Huge);
    QTest::newRow("catalogue trickles") << false << int(MisbehavingServer::Trickle);
    QTest::newRow("picture streams without end") << true << int(MisbehavingServer::Endless);
    QTest::newRow("picture streams chunks without end") << true << int(MisbehavingServer::EndlessChunked);
    QTest::newRow("picture of 400 MiB") << true << int(MisbehavingServer::Huge);
    QTest::newRow("picture trickles") << true << int(MisbehavingServer::Trickle);
}

void TestStoreView::oversizedOrEndlessReplies()
{
    // Past its size limit or its total time a reply ends, with the memory it took bounded: a
    // catalogue on the failure page (from which a retry works), a picture as no picture.
    QFETCH(bool, picture);
    QFETCH(int, mode);
    const QByteArray path = picture ? QByteArray("/img/bad.png") : kCatalogue;
    Product withPicture = product(1);
    // A trickled catalogue would be good if it ever arrived.
    const QByteArray good = catalogue({QStringLiteral("ad")}, {withPicture});
    MisbehavingServer server(path, MisbehavingServer::Mode(mode), picture ? png(Qt::red, QSize(40, 40)) : good);
    withPicture.pic = QString::fromLatin1(server.baseUrl() + path);
    server.answer(kCatalogue, 200, catalogue({QStringLiteral("ad")}, {withPicture}));
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());
    // The trickle sends a byte every 100 ms, well inside the silence limit; the total limit
    // ends it.
    const int previousTotal = MyListViewModel::totalTimeout();
    MyListViewModel::setTotalTimeout(1500);
    const qint64 rssBefore = residentKb();

    auto widget = makeWidget();
    widget->startLoading();
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    if (picture) {
        QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
        widget->grab();   // the view makes the tile, which fetches its picture
        QTRY_COMPARE(server.hits(), 1);
        QList<ListViewItemWidget *> made = tiles(widget.get());
        QCOMPARE(made.size(), 1);
        // The download ends without a picture.
        QTRY_COMPARE_WITH_TIMEOUT(PictureFetcher::instance()->runningCount(), 0, 10000);
        QVERIFY(!hasPicture(made.first(), "page_normal_big_pixel"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(widget->model()->state(), int(MyListViewModel::StateFailed), 10000);
        QCOMPARE(pages(widget.get())->currentIndex(), 2);
    }
    MyListViewModel::setTotalTimeout(previousTotal);
    const qint64 limit = picture ? MyListViewModel::kPictureLimit : MyListViewModel::kCatalogueLimit;
    // What was taken is the limit and what the socket buffers held, never the stream.
    QVERIFY2(server.sent() <= limit + 16 * 1024 * 1024, qPrintable(QString::number(server.sent())));
    QVERIFY2(residentKb() - rssBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(residentKb() - rssBefore)));
    if (mode == MisbehavingServer::Trickle)
        QVERIFY(server.sent() < (picture ? png(Qt::red, QSize(40, 40)) : good).size());

    if (!picture) {
        // The retry reaches a server that answers.
        m_server->answer(kCatalogue, 200, catalogue({}, products(2)));
        widget->startLoading();
        QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
        QCOMPARE(widget->model()->rowCount(), 2);
    }
}

void TestStoreView::hugeTextsAreCut()
{
    // A catalogue within its size limit may still carry texts far too long to lay out: each
    // text shown is cut and elided, so what is laid out stays small.
    const QString longText(300 * 1024, QLatin1Char('w'));
    Product p = product(1);
    p.name = longText;
    p.desc = longText;
    m_server->answer(kCatalogue, 200, catalogue({longText, QStringLiteral("short")}, {p}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    widget->grab();

    const QString cut = longText.left(MyListViewModel::kShownTextLimit - 1) + QChar(0x2026);
    QCOMPARE(widget->advertisements(), QStringList({cut, QStringLiteral("short")}));
    QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), cut);
    const QList<ListViewItemWidget *> made = tiles(widget.get());
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first()->productData()->productname, cut);
    QCOMPARE(made.first()->productData()->desc, cut);
    QCOMPARE(child(made.first(), "page_normal_label_pd_name")->text(), cut);
}

void TestStoreView::pictureDeclaringHugeSize()
{
    // A picture of a few kilobytes that declares 10000 x 10000 pixels (400 MB decoded) is not
    // decoded; the tile's other pictures still show.
    const QByteArray huge = hugeBlackPng(10000);
    QVERIFY(huge.size() < 64 * 1024);
    QBuffer buffer;
    buffer.setData(huge);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(QImageReader(&buffer).size(), QSize(10000, 10000));
    m_server->answer("/img/huge.png", 200, huge);
    m_server->answer("/img/logo.png", 200, png(Qt::blue, QSize(48, 48)));
    const QString base = QString::fromLatin1(m_server->baseUrl());
    QList<Product> list = products(1);
    list[0].pic = base + QStringLiteral("/img/huge.png");
    list[0].logo = base + QStringLiteral("/img/logo.png");
    m_server->answer(kCatalogue, 200, catalogue({}, list));
    const qint64 rssBefore = residentKb();

    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    widget->grab();
    QList<ListViewItemWidget *> made = tiles(widget.get());
    QCOMPARE(made.size(), 1);
    QTRY_VERIFY(hasPicture(made.first(), "page_hover_label_pd_icon"));
    QTRY_COMPARE(m_server->requests("/img/huge.png").size(), 1);
    QTRY_COMPARE(PictureFetcher::instance()->runningCount(), 0);
    QVERIFY(!hasPicture(made.first(), "page_normal_big_pixel"));
    QVERIFY2(residentKb() - rssBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(residentKb() - rssBefore)));
}

void TestStoreView::gifScreenIsItsDeclaredSize()
{
    // A GIF whose one frame is 1 x 1 on a logical screen of 3000 x 3000: the reader's size is the
    // frame's, the decoded picture the screen's (36 MB). The screen is what the check weighs.
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("b80bb80b" "000000");                     // screen 3000 x 3000, no palette
    gif += QByteArray::fromHex("2c" "00000000" "01000100" "00");         // a frame of 1 x 1 at 0,0
    gif += QByteArray::fromHex("02" "0244" "0100" "3b");                  // its pixel, then the trailer
    QBuffer buffer(&gif);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    QCOMPARE(reader.size(), QSize(1, 1));
    QVERIFY(ListViewItemWidget::shownPicture(gif, QSize(48, 48), true).isNull());
    QVERIFY(ListViewItemWidget::shownPicture(gif, QSize(48, 48), false).isNull());
}

void TestStoreView::iconsAreWeighedByWhatTheyHold_data()
{
    // An icon's directory lists a size of at most 256, but the picture inside decodes at its own:
    // what is weighed is the PNG's IHDR or the DIB's header, of every entry.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("kept");   // in a 48 x 48 label that scales; invalid: not decoded
    const QByteArray hugePng = hugeBlackPng(12000);
    QTest::newRow("ICO listing 1 x 1 around a 12000 x 12000 PNG") << iconFile(1, 1, hugePng) << QSize();
    QTest::newRow("ICO listing 256 x 256 around a 12000 x 12000 PNG") << iconFile(1, 0, hugePng) << QSize();
    QTest::newRow("CUR around a 12000 x 12000 PNG") << iconFile(2, 32, hugePng) << QSize();
    QTest::newRow("ICO around a 12000 x 12000 DIB") << iconFile(1, 0, dibHeader(12000, 12000)) << QSize();
    QTest::newRow("CUR around a 12000 x 12000 DIB") << iconFile(2, 0, dibHeader(12000, 12000)) << QSize();
    QTest::newRow("ICO whose second entry is the large PNG")
        << iconFile(1, 48, png(Qt::blue, QSize(48, 48)), 2, hugePng) << QSize();
    QTest::newRow("ICO entry past the data") << iconFile(1, 48, png(Qt::blue, QSize(48, 48))).left(60) << QSize();
    QTest::newRow("ICO around a 48 x 48 PNG") << iconFile(1, 48, png(Qt::blue, QSize(48, 48))) << QSize(48, 48);
    QTest::newRow("CUR around a 48 x 48 PNG") << iconFile(2, 48, png(Qt::blue, QSize(48, 48))) << QSize(48, 48);
    QTest::newRow("ICO of a 32 x 32 DIB") << qtIcon(Qt::green, 32) << QSize(32, 32);
    QTest::newRow("ICO of a 256 x 256 DIB, scaled down") << qtIcon(Qt::green, 256) << QSize(48, 48);
    // Formats whose decoded size is not read before decoding are not decoded at all.
    QByteArray xpm = "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n";
    QTest::newRow("XPM") << xpm << QSize();
    QTest::newRow("PBM") << QByteArray("P1\n1 1\n1\n") << QSize();
}

void TestStoreView::iconsAreWeighedByWhatTheyHold()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, kept);
    const QImage shown = ListViewItemWidget::shownPicture(data, QSize(48, 48), true);
    QCOMPARE(shown.isNull() ? QSize() : shown.size(), kept);
}

void TestStoreView::catalogueOfIconBombs()
{
    // Fifty products whose three pictures are each a small icon around a 12000 x 12000 PNG
    // (576 MB decoded): every tile gets its pictures, none is decoded, memory stays put.
    const int count = 50;
    const QByteArray bomb = iconFile(1, 0, hugeBlackPng(12000));
    const QByteArray cursorBomb = iconFile(2, 1, hugeBlackPng(12000));
    QVERIFY(bomb.size() < MyListViewModel::kPictureLimit);
    const QString base = QString::fromLatin1(m_server->baseUrl());
    QList<Product> list = products(count);
    QList<QByteArray> paths;
    for (int i = 0; i < count; ++i) {
        for (const char *kind : {"pic", "badge", "logo"}) {
            paths << "/img/" + QByteArray(kind) + QByteArray::number(i) + (kind[0] == 'b' ? ".cur" : ".ico");
            m_server->answer(paths.last(), 200, kind[0] == 'b' ? cursorBomb : bomb);
        }
        list[i].pic = base + QString::fromLatin1(paths.at(3 * i));
        list[i].badge = base + QString::fromLatin1(paths.at(3 * i + 1));
        list[i].logo = base + QString::fromLatin1(paths.at(3 * i + 2));
    }
    m_server->answer(kCatalogue, 200, catalogue({}, list));
    const qint64 rssBefore = residentKb();

    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    QListView *view = listView(widget.get());
    for (int row = 0; row < count; row += 3) {
        view->scrollTo(widget->model()->index(row));
        widget->grab();
    }
    QCOMPARE(tiles(widget.get()).size(), count);
    const auto fetched = [&] {
        int n = 0;
        for (const QByteArray &path : paths)
            n += m_server->requests(path).size();
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(fetched(), 3 * count, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(PictureFetcher::instance()->runningCount() + PictureFetcher::instance()->queuedCount(), 0, 60000);
    for (ListViewItemWidget *tile : tiles(widget.get())) {
        QVERIFY(!hasPicture(tile, "page_normal_big_pixel"));
        QVERIFY(!hasPicture(tile, "label_discount"));
        QVERIFY(!hasPicture(tile, "page_hover_label_pd_icon"));
    }
    QVERIFY2(statusKib("VmHWM") - rssBefore < 256 * 1024,
             qPrintable(QStringLiteral("peak %1 KiB above the start").arg(statusKib("VmHWM") - rssBefore)));
}

void TestStoreView::shownPictureIsWhatTheLabelShows_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("scaled");      // the label scales its contents
    QTest::addColumn<QSize>("kept");
    QTest::newRow("picture of the label's size") << QSize(220, 100) << false << QSize(220, 100);
    QTest::newRow("smaller picture") << QSize(100, 50) << false << QSize(100, 50);
    QTest::newRow("larger picture, shown cropped") << QSize(2000, 1000) << false << QSize(220, 100);
    QTest::newRow("larger picture, scaled label") << QSize(480, 480) << true << QSize(48, 48);
    QTest::newRow("smaller picture, scaled label") << QSize(20, 20) << true << QSize(20, 20);
    QTest::newRow("side past the limit") << QSize(ListViewItemWidget::kMaxPictureSide + 1, 10) << false << QSize();
}

void TestStoreView::shownPictureIsWhatTheLabelShows()
{
    // Only what the label shows is kept: a larger picture is cut (from the left edge, centred
    // vertically, as the label places it) or scaled to the label.
    QFETCH(QSize, picture);
    QFETCH(bool, scaled);
    QFETCH(QSize, kept);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A red band down the middle row, which the crop must keep.
    for (int x = 0; x < picture.width(); ++x)
        image.setPixel(x, picture.height() / 2, qRgb(255, 0, 0));
    const QSize area = scaled ? QSize(48, 48) : QSize(220, 100);
    const QImage shown = ListViewItemWidget::shownPicture(pngData(image), area, scaled);
    QCOMPARE(shown.isNull() ? QSize() : shown.size(), kept);
    if (!scaled && !kept.isEmpty())
        QCOMPARE(shown.pixelColor(0, kept.height() / 2), QColor(Qt::red));
}

void TestStoreView::largeCatalogueWithTricklingPictures()
{
    // A catalogue of many products whose pictures trickle a byte at a time: scrolling through it
    // makes every tile, yet only a few downloads are open at once, so the program's open files,
    // threads and memory stay bounded.
    const int count = 150;
    MisbehavingServer server("/img/trickle", MisbehavingServer::Trickle, QByteArray(100000, 'p'));
    const QString base = QString::fromLatin1(server.baseUrl());
    QList<Product> list = products(count);
    for (int i = 0; i < count; ++i) {
        list[i].pic = base + QStringLiteral("/img/trickle/pic%1.png").arg(i);
        list[i].badge = base + QStringLiteral("/img/trickle/badge%1.png").arg(i);
        list[i].logo = base + QStringLiteral("/img/trickle/logo%1.png").arg(i);
    }
    server.answer(kCatalogue, 200, catalogue({}, list));
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    const int filesBefore = openFiles();
    const int threadsBefore = threads();
    const qint64 rssBefore = residentKb();

    QListView *view = listView(widget.get());
    for (int row = 0; row < count; row += 3) {
        view->scrollTo(widget->model()->index(row));
        widget->grab();
    }
    QCOMPARE(tiles(widget.get()).size(), count);
    QTRY_VERIFY(server.hits() >= 4);
    // Give downloads that would start on their own the time to open their connections.
    QTest::qWait(500);

    const int files = openFiles() - filesBefore;
    const int moreThreads = threads() - threadsBefore;
    // Each download open here holds a socket on both ends (the server runs in this process).
    QVERIFY2(server.hits() <= 8, qPrintable(QString::number(server.hits())));
    QVERIFY2(files <= 32, qPrintable(QStringLiteral("%1 more open files").arg(files)));
    QVERIFY2(moreThreads <= 8, qPrintable(QStringLiteral("%1 more threads").arg(moreThreads)));
    // The tiles themselves and the painting take some. The address sanitizer keeps up to 256 MiB
    // of freed memory aside before reusing it; an unbounded download grows by gigabytes.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 limitKb = (128 + 256) * 1024;
#else
    const qint64 limitKb = 128 * 1024;
#endif
    QVERIFY2(residentKb() - rssBefore < limitKb,
             qPrintable(QStringLiteral("%1 KiB more").arg(residentKb() - rssBefore)));

    // The page going ends every download.
    widget.reset();
    QTRY_COMPARE(PictureFetcher::instance()->runningCount(), 0);
    QCOMPARE(PictureFetcher::instance()->queuedCount(), 0);
}

void TestStoreView::tilesAndPictures()
{
    m_server->answer("/img/pic1.png", 200, png(Qt::red, QSize(220, 100)));
    m_server->answer("/img/badge1.png", 200, png(Qt::green, QSize(41, 47)));
    m_server->answer("/img/logo1.png", 200, png(Qt::blue, QSize(48, 48)));
    m_server->answer("/img/notapicture.png", 200, "<html>error page</html>");
    const QString base = QString::fromLatin1(m_server->baseUrl());
    // A real picture behind a file address: it must stay unread, not merely fail to load.
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QString localPicture = local.filePath(QStringLiteral("logo.png"));
    QVERIFY(QImage(48, 48, QImage::Format_ARGB32).save(localPicture, "PNG"));
    QList<Product> list = products(3);
    list[0].pic = base + QStringLiteral("/img/pic1.png");
    list[0].badge = base + QStringLiteral("/img/badge1.png");
    list[0].logo = base + QStringLiteral("/img/logo1.png");
    list[1].pic = base + QStringLiteral("/img/missing.png");             // 404
    list[1].badge = base + QStringLiteral("/img/notapicture.png");       // not an image
    list[1].logo = QUrl::fromLocalFile(localPicture).toString();        // never fetched
    list[2].pic = QStringLiteral("ftp://127.0.0.1/x.png");               // never fetched
    list[2].users = QStringLiteral("0");
    m_server->answer(kCatalogue, 200, catalogue({}, list));

    auto widget = std::make_unique<ShopmereWidget>(nullptr);
    widget->resize(750, 461);
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    QVERIFY(tiles(widget.get()).isEmpty());   // made only when the view paints the rows
    widget->show();
    widget->grab();
    const QList<ListViewItemWidget *> made = tiles(widget.get());
    QCOMPARE(made.size(), 3);
    QListView *view = listView(widget.get());
    for (int row = 0; row < 3; ++row) {
        auto *tile = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(row)));
        QVERIFY(tile);
        QCOMPARE(tile->productData(), widget->model()->products().at(row));
        QCOMPARE(tile->geometry(), view->visualRect(widget->model()->index(row)));
    }
    QCOMPARE(view->visualRect(widget->model()->index(0)).size(), QSize(240, 160));
    QVERIFY(view->visualRect(widget->model()->index(2)).left() >= 480);   // three to a row

    auto *first = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(0)));
    auto *second = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(1)));
    auto *third = qobject_cast<ListViewItemWidget *>(view->indexWidget(widget->model()->index(2)));
    QCOMPARE(child(first, "page_normal_label_pd_name")->text(), QStringLiteral("Product 1"));
    QCOMPARE(child(first, "page_normal_label_pd_users")->text(), QStringLiteral("1,500+ Users"));
    QCOMPARE(child(third, "page_normal_label_pd_users")->text(), QString());
    QCOMPARE(child(first, "page_hover_label_pd_name")->text(), QStringLiteral("Product 1"));
    QCOMPARE(child(first, "page_hover_label_pd_desc")->text(), QStringLiteral("Description of product 1"));

    QTRY_VERIFY(hasPicture(first, "page_normal_big_pixel"));
    QTRY_VERIFY(hasPicture(first, "label_discount"));
    QTRY_VERIFY(hasPicture(first, "page_hover_label_pd_icon"));
    QCOMPARE(child(first, "page_normal_big_pixel")->pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5),
             QColor(Qt::red));

    // Only web addresses were fetched: three pictures of the first tile and two of the second.
    QTRY_COMPARE(m_server->requests().size(), 1 + 3 + 2);
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 6);
    for (const char *name : {"page_normal_big_pixel", "label_discount", "page_hover_label_pd_icon"}) {
        QVERIFY2(!hasPicture(second, name), name);
        QVERIFY2(!hasPicture(third, name), name);
    }
    // Painting again makes no new tiles.
    widget->grab();
    QCOMPARE(tiles(widget.get()), made);
}

void TestStoreView::advertisementStrip_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ads");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("rotates");
    QTest::newRow("two texts") << 200 << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << true << true;
    QTest::newRow("one text") << 200 << QStringList({QStringLiteral("A")}) << true << false;
    QTest::newRow("no text") << 200 << QStringList() << false << false;
    QTest::newRow("failure") << 500 << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << false << false;
}

void TestStoreView::advertisementStrip()
{
    QFETCH(int, status);
    QFETCH(QStringList, ads);
    QFETCH(bool, visible);
    QFETCH(bool, rotates);

    m_server->answer(kCatalogue, status, catalogue(ads, products(1)));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_VERIFY(widget->model()->state() != MyListViewModel::StateRunning);
    QCOMPARE(widget->findChild<QFrame *>(QStringLiteral("frame_advertise"))->isVisible(), visible);
    if (visible)
        QCOMPARE(child(widget.get(), "label_show_ad_text")->text(), ads.first());
    QTimer *timer = widget->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timer && timer->isActive(), rotates);
    if (rotates)
        QCOMPARE(timer->interval(), 5000);
}

namespace {
// Notes the label's vertical position at every move, with the text it showed then.
class MoveRecorder : public QObject
{
public:
    QList<QPair<QString, int>> moves;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move) {
            auto *label = static_cast<QLabel *>(watched);
            moves.append(qMakePair(label->text(), label->y()));
        }
        return false;
    }
};
} // namespace

void TestStoreView::advertisementRotation()
{
    const QStringList ads = {QStringLiteral("first"), QStringLiteral("<a href=\"http://x.example/\">second</a>"),
                             QStringLiteral("third")};
    m_server->answer(kCatalogue, 200, catalogue(ads, {}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    QLabel *label = child(widget.get(), "label_show_ad_text");
    QCOMPARE(label->text(), ads[0]);
    QTimer *timer = widget->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(timer);
    timer->stop();   // stepped by hand below; every 5 s in the product
    MoveRecorder recorder;
    label->installEventFilter(&recorder);

    // Each step: the text slides up out of the strip, the next one slides in from below.
    const QStringList expected = {ads[1], ads[2], ads[0], ads[1]};
    for (const QString &next : expected) {
        const QString before = label->text();
        recorder.moves.clear();
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), next, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(label->pos(), QPoint(0, 0), 3000);
        bool outBefore = false, inAfter = false;
        for (const auto &move : recorder.moves) {
            outBefore |= move.first == before && move.second < 0;
            inAfter |= move.first == next && move.second > 0;
        }
        QVERIFY(outBefore);
        QVERIFY(inAfter);
    }
}

void TestStoreView::advertisementLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");
    QTest::newRow("http") << QStringLiteral("http://shop.example/sale?a=1") << QStringLiteral("http://shop.example/sale?a=1");
    QTest::newRow("https, tolerant") << QStringLiteral("https://shop.example/a b") << QStringLiteral("https://shop.example/a%20b");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("mailto") << QStringLiteral("mailto:a@b.example") << QString();
    QTest::newRow("no scheme") << QStringLiteral("www.shop.example") << QString();
    QTest::newRow("no host") << QStringLiteral("http:///path") << QString();
}

void TestStoreView::advertisementLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    m_server->answer(kCatalogue, 200, catalogue({QStringLiteral("<a href=\"x\">sale</a>")}, {}));
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(widget->model()->state(), int(MyListViewModel::StateLoaded));
    emit child(widget.get(), "label_show_ad_text")->linkActivated(link);
    if (opened.isEmpty())
        QVERIFY(m_opened.isEmpty());
    else
        QCOMPARE(m_opened, QList<QUrl>({QUrl(opened)}));
}

void TestStoreView::tileLinks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");

    const QString sign = ListViewItemWidget::md5Hex(QStringLiteral("1001") + QLatin1String(kBuySignSuffix));
    QTest::newRow("buy") << "btn_buy_now" << "1001" << "https://shop.example/buy"
                         << "https://shop.example/buy?affid=client&signcode=" + sign + "&from_ols=FWT&user=";
    QTest::newRow("buy, url with a query") << "btn_buy_now" << "1001" << "https://shop.example/buy?p=7"
                                           << "https://shop.example/buy?p=7?affid=client&signcode=" + sign
                                                  + "&from_ols=FWT&user=";
    QTest::newRow("buy, not a web url") << "btn_buy_now" << "1001" << "javascript:alert(1)//" << QString();
    QTest::newRow("buy, empty url") << "btn_buy_now" << "1001" << "" << QString();
    QTest::newRow("download") << "btn_download" << "1" << "http://shop.example/setup.exe"
                              << "http://shop.example/setup.exe";
    QTest::newRow("download, file url") << "btn_download" << "1" << "file:///bin/sh" << QString();
}

void TestStoreView::tileLinks()
{
    QFETCH(QString, button);
    QFETCH(QString, id);
    QFETCH(QString, url);
    QFETCH(QString, opened);

    auto data = AppStoreDataPtr::create();
    data->id = id;
    data->buyurl = url;
    data->downloadurl = url;
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QTest::mouseClick(tile.findChild<QPushButton *>(button), Qt::LeftButton);
    if (opened.isEmpty())
        QVERIFY(m_opened.isEmpty());
    else
        QCOMPARE(m_opened, QList<QUrl>({QUrl(opened, QUrl::TolerantMode)}));
}

void TestStoreView::signSuffixSetting()
{
    QCOMPARE(ListViewItemWidget::md5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(int(qstrlen(kBuySignSuffix)), 6);

    // The setting replaces the built-in suffix; neither ever reaches the log.
    auto data = AppStoreDataPtr::create();
    data->id = QStringLiteral("1001");
    data->buyurl = QStringLiteral("https://shop.example/buy");
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QSettings *settings = MainSetting::mainSettingObj();
    settings->setValue(QStringLiteral("store/sign_suffix"), QStringLiteral("Zq8Wx2"));
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QTest::mouseClick(tile.findChild<QPushButton *>(QStringLiteral("btn_buy_now")), Qt::LeftButton);
    tile.btnClick();
    qInstallMessageHandler(previous);
    settings->remove(QStringLiteral("store/sign_suffix"));

    QCOMPARE(m_opened, QList<QUrl>({QUrl(QStringLiteral("https://shop.example/buy?affid=client&signcode=")
                                         + ListViewItemWidget::md5Hex(QStringLiteral("1001Zq8Wx2"))
                                         + QStringLiteral("&from_ols=FWT&user="))}));
    QCOMPARE(s_messages, QStringList(QStringLiteral("btnclicked")));
}

void TestStoreView::hoverPanel()
{
    auto data = AppStoreDataPtr::create();
    data->linkurl = QStringLiteral("http://shop.example/product");
    ListViewItemWidget tile;
    tile.setProductData(data);
    tile.show();
    QWidget *panel = tile.hoverPanel();
    QCOMPARE(panel->geometry(), QRect(1, 160, 238, 158));
    QCOMPARE(panel->cursor().shape(), Qt::PointingHandCursor);

    // A press on the face while the panel is down opens nothing.
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QVERIFY(m_opened.isEmpty());

    QEvent enter(QEvent::Enter);
    QElapsedTimer rest;
    rest.start();
    QApplication::sendEvent(&tile, &enter);
    QTest::qWait(150);
    // Not before the mouse rested 500 ms: the position counts only if it was read before then.
    const QPoint early = panel->pos();
    if (rest.elapsed() < 500)
        QCOMPARE(early, QPoint(1, 160));
    QTRY_VERIFY(panel->pos().y() < 158);
    QVERIFY(tile.isPanelUp());
    QTRY_COMPARE(panel->pos(), QPoint(1, 1));

    // The raised panel opens the product page; its own buttons do not reach the tile.
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QCOMPARE(m_opened, QList<QUrl>({QUrl(QStringLiteral("http://shop.example/product"))}));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    QVERIFY(!tile.isPanelUp());
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    m_opened.clear();
    QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    QVERIFY(m_opened.isEmpty());
}

void TestStoreView::quickCrossing()
{
    // Leaving before the panel rose, and leaving while it rises.
    ListViewItemWidget tile;
    tile.show();
    QWidget *panel = tile.hoverPanel();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &enter);
    QTest::qWait(200);
    QApplication::sendEvent(&tile, &leave);
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    QVERIFY(!tile.isPanelUp());

    QApplication::sendEvent(&tile, &enter);
    QTRY_VERIFY(panel->pos().y() < 100);
    QApplication::sendEvent(&tile, &leave);
    QTRY_COMPARE(panel->pos(), QPoint(1, 160));
    QTest::qWait(600);   // the rise, had it gone on, would have ended by now
    QCOMPARE(panel->pos(), QPoint(1, 160));
}

void TestStoreView::droppedWhileLoading()
{
    // A tile dropped by the view while its picture downloads, and the page widget going while
    // its request runs: nothing answers into freed objects.
    m_server->hold("/img/slow.png");
    auto data = AppStoreDataPtr::create();
    data->picurl = QString::fromLatin1(m_server->baseUrl()) + QStringLiteral("/img/slow.png");
    auto tile = std::make_unique<ListViewItemWidget>();
    tile->setProductData(data);
    QTRY_COMPARE(m_server->requests("/img/slow.png").size(), 1);
    QCOMPARE(PictureFetcher::instance()->runningCount(), 1);
    tile.reset();
    // Its download ends with it.
    QCOMPARE(PictureFetcher::instance()->runningCount(), 0);

    m_server->hold(kCatalogue);
    auto widget = makeWidget();
    widget->startLoading();
    QTRY_COMPARE(m_server->requests(kCatalogue).size(), 1);
    widget.reset();

    m_server->release("/img/slow.png", 200, png(Qt::red, QSize(10, 10)));
    m_server->release(kCatalogue, 200, catalogue({}, products(1)));
    QTest::qWait(200);
}

QTEST_MAIN(TestStoreView)
#include "tst_storeview.moc"
