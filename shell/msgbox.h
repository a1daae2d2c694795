#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace Ui { class MsgBox_ui; }

// The system's message box, shown as an overlay page of the main window.
class MsgBox : public QWidget
{
    Q_OBJECT
public:
    enum MsgBoxType {
        MsgBoxSuccess = 0,
        MsgBoxNotify = 1,
        MsgBoxError = 2,
    };

    MsgBox(QString title, QString description, QString iconPath, QColor titleColor, bool showLinks,
           QString buttonText);
    ~MsgBox() override;

    // Builds a box of the kind and opens it as an overlay page that is deleted when closed
    // (either button closes it). Returns null for an unknown kind. When another overlay page is
    // shown the box is not shown, but it is still returned.
    static MsgBox *PopMsgBox(MsgBox::MsgBoxType type, QString title, QString description,
                             bool showLinks, QString buttonText);
    // Only build a box of their kind.
    static MsgBox *WidgetSuccess(QString title, QString description, bool showLinks,
                                 QString buttonText);
    static MsgBox *WidgetNotify(QString title, QString description, bool showLinks,
                                QString buttonText);
    static MsgBox *WidgetError(QString title, QString description, bool showLinks,
                               QString buttonText);

signals:
    void btnClicked();
    void closeBtnClicked();
    void labelDesclinkActivated(const QString &);

private slots:
    void labelPDUrlClicked(const QString &link);

private:
    void init();

    Ui::MsgBox_ui *ui;
    QString m_iconPath;
    QString m_title;
    QString m_description;
    QString m_buttonText;
    QColor m_titleColor;
};
