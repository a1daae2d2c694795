#pragma once

#include <QPushButton>
#include <QString>

// Picture button standing for one page in a tab column. The owner only marks it selected or
// not; the pictures are resource paths loaded at each paint.
class TabButton : public QPushButton
{
    Q_OBJECT
public:
    TabButton(QString normalImage, QString selectedImage, QString hoverImage,
              QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selectState();
    // Dims the button; there is no way back.
    void setDisableState();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    QString m_normalImage;
    QString m_selectedImage;
    QString m_hoverImage;   // empty: no hover picture
};
