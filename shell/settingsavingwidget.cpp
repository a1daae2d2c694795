/*
 * Shows a looping loading animation while settings are saved.
 */
#include "shell/settingsavingwidget.h"

#include "ui_settingsavingwidget.h"

#include <QMovie>

SettingSavingWidget::SettingSavingWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SettingSavingWidget)
{
    ui->setupUi(this);
    // The movie has no parent, so the destructor must stop it and schedule its deletion.
    m_movie = new QMovie(QStringLiteral(":/Helmrig/Resources/movie_loading_32x32.gif"));
    ui->label_gif->setMovie(m_movie);
    m_movie->start();
}

SettingSavingWidget::~SettingSavingWidget()
{
    m_movie->stop();
    m_movie->deleteLater();
    delete ui;
}
