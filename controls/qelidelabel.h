#pragma once

#include <QLabel>
#include <QString>

// Label that keeps whole wrapped lines while another line fits below them and elides the rest
// into the last line that fits.
class QElideLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QElideLabel(QWidget *parent = nullptr);

    void setElideText(const QString &text, Qt::TextElideMode mode);
    // Hides QLabel::setText (not virtual): elides at the right.
    void setText(const QString &text);
    // Whether any text shown so far was shortened; never cleared.
    bool textElided();

private:
    bool m_elided = false;
};
