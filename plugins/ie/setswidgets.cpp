#include "setswidgets.h"

#include "settingitems.h"

#include "controls/machinefolderdialog.h"
#include "platform/machinefiles.h"

#include "ui_downloadsets.h"
#include "ui_favoritesets.h"
#include "ui_homepagesets.h"
#include "ui_searchenginesets.h"
#include "ui_titlebarsets.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPixmap>

namespace ns_ie {

namespace {

// Puts a signalled value into a line edit unless it holds it already (the panel that made the
// change), which ends the round trip between two open panels.
void follow(QLineEdit *edit, const QString &value)
{
    if (edit->text() != value)
        edit->setText(value);
}

// Ties a line-edit panel to its item: the item's value goes in first (so it calls no setter),
// then every edit goes to the panel's slot and every change of the item back to the edit. The
// panel is the context of both connections, so they end with it.
template <class Panel, class Item>
void bindLineEdit(Panel *panel, QLineEdit *edit, const QString &value,
                  void (Panel::*onText)(const QString &), Item *item,
                  void (Item::*changed)(const QString &))
{
    edit->setText(value);
    QObject::connect(edit, &QLineEdit::textChanged, panel, onText);
    QObject::connect(item, changed, panel, [edit](const QString &v) { follow(edit, v); });
}

// The folder button: a picked folder becomes the edit's text (and so reaches the item); a
// cancelled dialog changes nothing.
void pickFolderInto(QLineEdit *edit)
{
    const QString dir = selectDirectory();
    if (!dir.isEmpty())
        edit->setText(dir);
}

const qint64 kFaviconCap = 256 * 1024;

QIcon faviconOf(const QString &windowsPath)
{
    if (windowsPath.isEmpty())
        return QIcon();
    // A search engine's icon: small, and read through the machine's file calls (no link, no
    // FIFO, capped); a picture that claims more than an icon's size is not decoded.
    QByteArray data;
    if (!platform::readMachineFile(windowsPath, kFaviconCap, &data))
        return QIcon();
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 256 || size.height() > 256)
        return QIcon();
    const QImage picture = reader.read();
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

} // namespace

QString selectDirectory()
{
    // The folders of the emulated machine are what the product sees as the file system.
    QString path = MachineFolderDialog::getExistingDirectory(nullptr, QString());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// ---- HomePageSetsWidget ----------------------------------------------------------------------

HomePageSetsWidget::HomePageSetsWidget(std::shared_ptr<HomePage> item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , ui(new Ui::homepagesets)
{
    ui->setupUi(this);
    bindLineEdit(this, ui->lineEdit, m_item->page(), &HomePageSetsWidget::onTextChanged,
                 m_item.get(), &HomePage::homePageChanged);
}

HomePageSetsWidget::~HomePageSetsWidget()
{
    delete ui;
}

void HomePageSetsWidget::onTextChanged(const QString &text)
{
    m_item->setPage(text);
}

// ---- TitleBarSetsWidget ----------------------------------------------------------------------

TitleBarSetsWidget::TitleBarSetsWidget(std::shared_ptr<TitleBar> item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , ui(new Ui::titlebarsets)
{
    ui->setupUi(this);
    bindLineEdit(this, ui->lineEdit, m_item->title(), &TitleBarSetsWidget::onTextChanged,
                 m_item.get(), &TitleBar::titleChanged);
}

TitleBarSetsWidget::~TitleBarSetsWidget()
{
    delete ui;
}

void TitleBarSetsWidget::onTextChanged(const QString &text)
{
    m_item->setTitle(text);
}

// ---- DownloadSetsWidget ----------------------------------------------------------------------

DownloadSetsWidget::DownloadSetsWidget(std::shared_ptr<Download> item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , ui(new Ui::downloadsets)
{
    ui->setupUi(this);
    bindLineEdit(this, ui->lineEdit, m_item->directory(), &DownloadSetsWidget::onTextChanged,
                 m_item.get(), &Download::downloadDirChanged);
    connect(ui->btnSelectDirectory, &QPushButton::clicked, this,
            &DownloadSetsWidget::onBtnSelectDirectory);
}

DownloadSetsWidget::~DownloadSetsWidget()
{
    delete ui;
}

void DownloadSetsWidget::onTextChanged(const QString &text)
{
    m_item->setDirectory(text);
}

void DownloadSetsWidget::onBtnSelectDirectory()
{
    pickFolderInto(ui->lineEdit);
}

// ---- FavoriteSetsWidget ----------------------------------------------------------------------

FavoriteSetsWidget::FavoriteSetsWidget(std::shared_ptr<Favorite> item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , ui(new Ui::favoritesets)
{
    ui->setupUi(this);
    bindLineEdit(this, ui->lineEdit, m_item->directory(), &FavoriteSetsWidget::onTextChanged,
                 m_item.get(), &Favorite::favoriteDirChanged);
    connect(ui->btnSelectDirectory, &QPushButton::clicked, this,
            &FavoriteSetsWidget::onBtnSelectDirectory);
}

FavoriteSetsWidget::~FavoriteSetsWidget()
{
    delete ui;
}

void FavoriteSetsWidget::onTextChanged(const QString &text)
{
    m_item->setDirectory(text);
}

void FavoriteSetsWidget::onBtnSelectDirectory()
{
    pickFolderInto(ui->lineEdit);
}

// ---- SearchEngineSetsWidget ------------------------------------------------------------------

SearchEngineSetsWidget::SearchEngineSetsWidget(std::shared_ptr<SearchEngine> item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , ui(new Ui::searchenginesets)
{
    ui->setupUi(this);
    // A list view as popup, so the style sheet's item height applies.
    ui->comboBox->setView(new QListView(ui->comboBox));

    const QString current = m_item->engineKey();
    ui->comboBox->setCurrentIndex(0);
    int currentIndex = 0;
    m_item->forEachEngine([&](std::shared_ptr<SearchEngineInfo> engine) {
        if (!engine)
            return;
        ui->comboBox->addItem(faviconOf(engine->faviconPath), engine->name, engine->key);
        if (engine->key == current)
            currentIndex = ui->comboBox->count() - 1;
    });
    ui->comboBox->setCurrentIndex(currentIndex);

    connect(ui->comboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(onCurrentIndexChanged(int)));
    connect(m_item.get(), &SearchEngine::engineKeyChanged, this, [this](const QString &key) {
        for (int i = 0; i < ui->comboBox->count(); ++i) {
            if (ui->comboBox->itemData(i, Qt::UserRole).toString() == key) {
                ui->comboBox->setCurrentIndex(i);
                return;
            }
        }
    });
}

SearchEngineSetsWidget::~SearchEngineSetsWidget()
{
    delete ui;
}

void SearchEngineSetsWidget::onCurrentIndexChanged(int index)
{
    const QString key = ui->comboBox->itemData(index, Qt::UserRole).toString();
    if (m_item->engineInfo(key.toStdWString()))
        m_item->setEngineKey(key);
}

} // namespace ns_ie
