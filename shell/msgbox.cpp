/*
 * Builds a message box widget from a title, description, icon path, title colour, link visibility
 * and button text, and opens it as an overlay page. The constructor stores these, runs the
 * generated form setup and then init(), which fills the labels and wires the buttons and links.
 * PopMsgBox picks one of three factories by kind and connects both buttons to FWUiManager's
 * closeOverLayPage before opening the box. A click on the product link turns a known link name
 * into an action query and opens a maker-server URL in the desktop browser.
 */
#include "shell/msgbox.h"

#include "controls/stylesheetprovider.h"
#include "shell/fwuimanager.h"
#include "shell/makerserver.h"
#include "ui_msgbox.h"

#include <QDesktopServices>
#include <QPalette>
#include <QPixmap>

namespace {
// Resource paths of the icons the three factories below pass to the constructor.
const char kIconSuccess[] = ":/Helmrig/Resources/bg_v_64x64.png";
const char kIconNotify[] = ":/Helmrig/Resources/bg_!_64x64.png";
const char kIconError[] = ":/Helmrig/Resources/bg_!_64x64_orange.png";
} // namespace

MsgBox::MsgBox(QString title, QString description, QString iconPath, QColor titleColor,
               bool showLinks, QString buttonText)
    : QWidget(nullptr)
    , ui(new Ui::MsgBox_ui)
    , m_iconPath(iconPath)
    , m_title(title)
    , m_description(description)
    , m_buttonText(buttonText)
    , m_titleColor(titleColor)
{
    // The form's widgets exist only after setupUi, so the link visibility and init() must follow
    // it.
    ui->setupUi(this);
    ui->label_product_link->setVisible(showLinks);
    init();
}

MsgBox::~MsgBox()
{
    delete ui;
}

void MsgBox::init()
{
    // A path that cannot be read gives a null pixmap, and the label then shows no icon.
    ui->label_pixmap->setPixmap(QPixmap(m_iconPath));

    ui->label_title->setText(m_title);
    // Copying the label's palette and changing only WindowText keeps its other colour roles as
    // they are.
    QPalette palette = ui->label_title->palette();
    palette.setColor(QPalette::WindowText, m_titleColor);
    ui->label_title->setPalette(palette);

    ui->label_desc->setText(m_description);

    ui->btn_ok->setText(m_buttonText);
    ui->btn_ok->setStyleSheet(StyleSheetProvider::btnGrayStyleSheet());

    // These string-based connects are checked only at run time: a renamed signal or slot just
    // fails to connect. The buttons and description links are forwarded as the widget's own
    // signals.
    connect(ui->btn_ok, SIGNAL(clicked()), this, SIGNAL(btnClicked()));
    connect(ui->btn_close, SIGNAL(clicked()), this, SIGNAL(closeBtnClicked()));
    connect(ui->label_desc, SIGNAL(linkActivated(const QString &)), this,
            SIGNAL(labelDesclinkActivated(const QString &)));
    // Unlike the description's links, the product link is handled here rather than forwarded.
    connect(ui->label_product_link, SIGNAL(linkActivated(const QString &)), this,
            SLOT(labelPDUrlClicked(const QString &)));
}

MsgBox *MsgBox::PopMsgBox(MsgBox::MsgBoxType type, QString title, QString description,
                          bool showLinks, QString buttonText)
{
    MsgBox *box = nullptr;
    switch (type) {
    case MsgBoxSuccess:
        box = WidgetSuccess(title, description, showLinks, buttonText);
        break;
    case MsgBoxNotify:
        box = WidgetNotify(title, description, showLinks, buttonText);
        break;
    case MsgBoxError:
        box = WidgetError(title, description, showLinks, buttonText);
        break;
    }
    // A null box happens only for a type value outside the three enum cases.
    if (!box)
        return nullptr;
    // The box is the lambdas' context, so these connections end when the box is deleted.
    connect(box, &MsgBox::btnClicked, box, [] { FWUiManager::instance()->closeOverLayPage(); });
    connect(box, &MsgBox::closeBtnClicked, box,
            [] { FWUiManager::instance()->closeOverLayPage(); });
    FWUiManager::instance()->openOverLayPage(box, true);
    return box;
}

MsgBox *MsgBox::WidgetSuccess(QString title, QString description, bool showLinks,
                              QString buttonText)
{
    return new MsgBox(title, description, QString::fromLatin1(kIconSuccess), QColor(0, 200, 5),
                      showLinks, buttonText);
}

MsgBox *MsgBox::WidgetNotify(QString title, QString description, bool showLinks,
                             QString buttonText)
{
    return new MsgBox(title, description, QString::fromLatin1(kIconNotify), QColor(0, 170, 230),
                      showLinks, buttonText);
}

MsgBox *MsgBox::WidgetError(QString title, QString description, bool showLinks,
                            QString buttonText)
{
    return new MsgBox(title, description, QString::fromLatin1(kIconError), QColor(240, 140, 0),
                      showLinks, buttonText);
}

void MsgBox::labelPDUrlClicked(const QString &link)
{
    QString action;
    // The match ignores case, so "MQG" acts like "mqg"; any other link returns without opening
    // anything.
    if (link.compare(QLatin1String("mqg"), Qt::CaseInsensitive) == 0)
        action = QStringLiteral("action=tomqg");
    else if (link.compare(QLatin1String("zop"), Qt::CaseInsensitive) == 0)
        action = QStringLiteral("action=tozop");
    else
        return;
    // For link "zop" this opens the URL makerServerUrl builds from the goaction.php path and
    // "action=tozop".
    QDesktopServices::openUrl(makerServerUrl(QStringLiteral("/api/Fixwright/goaction.php"), action));
}
