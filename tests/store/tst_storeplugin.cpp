// The built plug-in module as the shell loads it: its entry, its page, the request it sends at
// once, and the store page with a served catalogue and pictures (saved as screenshots).

#include "tests/support/fixture.h"
#include "storeserver.h"

#include "controls/tabbutton.h"
#include "shell/abstractextentionpage.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLibrary>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kCatalogue = "/software/shopmere.php";

// A product picture: a soft gradient with a title, like the shop's own banners.
QByteArray banner(const QColor &colour, const QSize &size, const QString &title)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colour.lighter(140));
    gradient.setColorAt(1, colour);
    painter.fillRect(image.rect(), gradient);
    if (!title.isEmpty()) {
        painter.setPen(Qt::white);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(size.height() / 4);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, title);
    }
    painter.end();
    return pngData(image);
}

QByteArray badge()
{
    // A 41 x 47 transparent image holding a green pennant whose bottom edge is notched up to (20,
    // 36), with "FREE" in the band above the notch; one copy is served for every product that
    // lists a free badge.
    QImage image(41, 47, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 200, 5));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({QPoint(0, 0), QPoint(41, 0), QPoint(41, 47), QPoint(20, 36), QPoint(0, 47)}));
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 6, 41, 20), Qt::AlignCenter, QStringLiteral("FREE"));
    painter.end();
    return pngData(image);
}

} // namespace

// Loads the plug-in library once for the whole run and exports a fresh page in each test, so every
// test sees the request that exporting sends.
class TestStorePlugin : public QObject
{
    Q_OBJECT
public slots:
    // Registered for http and https in initTestCase, so links the page opens are collected here
    // instead of reaching a browser.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exportsTheStorePage();
    void failurePageAndRetry();

private:
    AbstractExtentionPage *exportPage();
    QString shot(const QString &name) const;

    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<StoreServer> m_server;
    // Resolved from the loaded library in initTestCase; QLibrary does not unload on destruction,
    // so the pointer stays usable after the local QLibrary goes out of scope.
    ExportPagesFunc m_export = nullptr;
    QList<QUrl> m_opened;
};

void TestStorePlugin::initTestCase()
{
    // The main program's application font and text colour.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9));
    QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColor(0x34, 0x3a, 0x3e));
        palette.setColor(group, QPalette::ButtonText, QColor(0x34, 0x3a, 0x3e));
    }
    QApplication::setPalette(palette);
    m_machine = std::make_unique<TestMachine>(QStringLiteral("win7x64"));
    QVERIFY(m_machine->isValid());
    m_server = std::make_unique<StoreServer>();
    // Must be set before any page is exported, since exporting sends the catalogue request at once
    // to this server.
    qputenv("FIXWRIGHT_SERVER", m_server->baseUrl());
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");

    QLibrary library(QStringLiteral(SHOPMERE_MODULE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // ExportPages fills a list of pages and reports success; exportPage below relies on that
    // contract.
    m_export = reinterpret_cast<ExportPagesFunc>(library.resolve("ExportPages"));
    QVERIFY(m_export);
}

void TestStorePlugin::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Yields null unless the export succeeded with exactly one page; the caller owns the page and must
// also delete its button and widget, which come back without a parent.
AbstractExtentionPage *TestStorePlugin::exportPage()
{
    QList<AbstractExtentionPage *> pages;
    if (!m_export(pages) || pages.size() != 1)
        return nullptr;
    return pages.first();
}

QString TestStorePlugin::shot(const QString &name) const
{
    // Screenshots land next to the test binary, so each run overwrites the previous ones.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

void TestStorePlugin::exportsTheStorePage()
{
    const QString base = QString::fromLatin1(m_server->baseUrl());
    const QList<QColor> colours = {QColor(0, 150, 210), QColor(238, 62, 0), QColor(70, 160, 60),
                                   QColor(120, 90, 200), QColor(240, 140, 0), QColor(52, 58, 62)};
    const QStringList names = {QStringLiteral("Fixwright Pro"), QStringLiteral("Driver Doctor"),
                               QStringLiteral("Disk Sweeper"), QStringLiteral("Photo Rescue"),
                               QStringLiteral("Speed Booster"), QStringLiteral("Privacy Shield")};
    QByteArrayList products;
    // For each of the six products, serves a 220 x 100 picture and a 48 x 48 logo and builds its
    // JSON entry. usenum is (i + 1) * 123457 % 2000000, e.g. 123457 for i = 0 and 740742 for i =
    // 5. freepic points at the shared badge only when i % 3 == 0, that is for products 0 and 3,
    // and is an empty string otherwise.
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        m_server->answer("/img/pic" + n + ".png", 200, banner(colours[i], QSize(220, 100), names[i]));
        m_server->answer("/img/logo" + n + ".png", 200, banner(colours[i], QSize(48, 48), QString()));
        products << "{\"id\": " + QByteArray::number(1001 + i) + ", \"productname\": \"" + names[i].toUtf8()
                        + "\", \"usenum\": " + QByteArray::number((i + 1) * 123457 % 2000000)
                        + ", \"picurl\": \"" + base.toUtf8() + "/img/pic" + n + ".png\", \"logopic\": \""
                        + base.toUtf8() + "/img/logo" + n + ".png\", \"propic\": \"\", \"freepic\": \""
                        + (i % 3 == 0 ? base.toUtf8() + "/img/free.png" : QByteArray())
                        + "\", \"linkurl\": \"http://shop.example/p" + n
                        + "\", \"desc\": \"Keeps your computer in shape: one click finds and repairs what"
                          " slows it down, with a full report of every change.\", \"buyurl\": "
                          "\"https://shop.example/buy\", \"downloadurl\": \"http://shop.example/dl" + n + "\"}";
    }
    m_server->answer("/img/free.png", 200, badge());
    // The catalogue holds two advertisement texts, the first with a link whose quotes are escaped
    // once for C++ and once for JSON, and the six products joined into productlist.
    m_server->answer(kCatalogue, 200,
                     "{\"freead\": [\"Spring sale: all tools 30% off this week. "
                     "<a href=\\\"http://shop.example/sale\\\" style=\\\"color:white\\\">Shop now</a>\", "
                     "\"Second text\"], \"productlist\": [" + products.join(", ") + "]}");

    // The request goes out as the plug-in is loaded, before the tab is ever chosen.
    AbstractExtentionPage *page = exportPage();
    QVERIFY(page);
    // Exactly one catalogue request is sent, before enterPage is ever called.
    QTRY_COMPARE(m_server->requests(kCatalogue).size(), 1);
    // No language has been loaded in this test, so the pdlang field goes out empty.
    QVERIFY(m_server->requests(kCatalogue).first().body.contains("&pdlang=&"));
    QCOMPARE(int(page->getPageType()), 46);
    QVERIFY(page->isPageValid());
    QVERIFY(page->checkToExit());
    QVERIFY(page->checkToLeave());
    QCOMPARE(page->btnNormalTooltips(), QStringLiteral("Molvane Online Store"));
    QCOMPARE(page->btnDisableTooltips(), QStringLiteral("Molvane Online Store"));
    TabButton *button = page->buttonObj();
    QVERIFY(button);
    QVERIFY(!button->parent());
    QWidget *widget = page->widgetObj();
    QVERIFY(widget);
    QCOMPARE(widget->objectName(), QStringLiteral("ShopmereWidget"));
    QVERIFY(!widget->parent());
    for (const char *picture : {"Btn_Store_90x80_1.png", "Btn_Store_90x80_2.png", "Icon_Store_60x40.png",
                                "Network-failure_150x150.png", "bg_shield.png", "btn_download_30x25_1.png",
                                "btn_download_30x25_2.png", "load_store_logo.png", "loading GIF.gif"}) {
        // The plug-in's pictures are compiled into its resources; a null image names the missing
        // file in the failure message.
        QVERIFY2(!QImage(QStringLiteral(":/shopmere/Resources/") + QLatin1String(picture)).isNull(), picture);
    }

    auto *stack = widget->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // Index 1 is the loaded page; the other test shows 0 as the loading page and 2 as the failure
    // page.
    QTRY_COMPARE(stack->currentIndex(), 1);
    // Choosing the tab after the catalogue loaded sends nothing.
    page->enterPage();
    QTest::qWait(100);
    QCOMPARE(m_server->requests(kCatalogue).size(), 1);

    widget->resize(750, 461);
    widget->show();
    QCoreApplication::processEvents();
    // Grabbing forces a paint, which is when the view makes the tiles, so they can be found on the
    // next line.
    widget->grab();
    const QList<QFrame *> tiles = widget->findChildren<QFrame *>(QStringLiteral("ListViewItemWidget"));
    QCOMPARE(tiles.size(), 6);
    // One catalogue request, a picture and a logo for each of the six products, and two badge
    // requests from products 0 and 3, which share /img/free.png: 1 + 12 + 2 = 15.
    QTRY_COMPARE(m_server->requests().size(), 1 + 6 * 2 + 2);
    QTRY_VERIFY(!tiles.first()->findChild<QLabel *>(QStringLiteral("page_normal_big_pixel"))
                     ->pixmap(Qt::ReturnByValue).isNull());
    QTest::qWait(100);
    QVERIFY(widget->grab().save(shot(QStringLiteral("store_page.png"))));

    // The second tile with its panel raised, as the mouse resting on it shows it.
    QFrame *tile = nullptr;
    // Tiles are laid out from the left edge of the first row, so the one at x = 240 is the second
    // tile.
    for (QFrame *t : tiles) {
        if (t->geometry().topLeft() == QPoint(240, 0))
            tile = t;
    }
    QVERIFY(tile);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tile, &enter);
    // Gives the panel time to finish rising before the screenshot.
    QTest::qWait(1300);
    QVERIFY(widget->grab().save(shot(QStringLiteral("store_page_hover.png"))));
    QVERIFY(QFile::exists(shot(QStringLiteral("store_page_hover.png"))));

    // The tab button as the shell's column paints it, normal and selected.
    button->resize(90, 80);
    QVERIFY(button->grab().save(shot(QStringLiteral("store_tab_normal.png"))));
    button->setSelected(true);
    QVERIFY(button->grab().save(shot(QStringLiteral("store_tab_selected.png"))));
    // The button and widget have no parent, so each is deleted on its own before the page itself.
    delete button;
    delete widget;
    delete page;
}

void TestStorePlugin::failurePageAndRetry()
{
    // A 502 makes the catalogue load fail, so the page settles on index 2.
    m_server->answer(kCatalogue, 502, "<html>Bad gateway</html>");
    AbstractExtentionPage *page = exportPage();
    QVERIFY(page);
    QWidget *widget = page->widgetObj();
    auto *stack = widget->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QTRY_COMPARE(stack->currentIndex(), 2);
    widget->resize(750, 461);
    widget->show();
    QVERIFY(widget->grab().save(shot(QStringLiteral("store_failed.png"))));

    // Choosing the tab again after a failure sends a new request, showing the loading page.
    m_server->hold(kCatalogue);
    // The count already includes the failed request sent during the export.
    const int before = m_server->requests(kCatalogue).size();
    page->enterPage();
    QCOMPARE(stack->currentIndex(), 0);
    QTRY_COMPARE(m_server->requests(kCatalogue).size(), before + 1);
    QVERIFY(widget->grab().save(shot(QStringLiteral("store_loading.png"))));
    // An empty catalogue still counts as loaded, so the stack moves to index 1 with no products.
    m_server->release(kCatalogue, 200, "{\"freead\": [], \"productlist\": []}");
    QTRY_COMPARE(stack->currentIndex(), 1);
    delete page->buttonObj();
    delete widget;
    delete page;
}

QTEST_MAIN(TestStorePlugin)
#include "tst_storeplugin.moc"
