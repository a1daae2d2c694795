// A trivial page plug-in for the start-up benchmark: one main page with an empty widget. The
// page shown first (type 50) prints "painted" on stdout once its widget has been painted.
#include "controls/tabbutton.h"
#include "shell/abstractextentionpage.h"

#include <QWidget>

#include <cstdio>

namespace {

class PaintedWidget : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!m_reported && BENCH_PAGE_TYPE == EM_PAGE_ONECLICK) {
            m_reported = true;
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool m_reported = false;
};

class TrivialPage : public AbstractExtentionPage
{
public:
    TrivialPage()
        : m_button(new TabButton(QString(), QString(), QString()))
        , m_widget(new PaintedWidget)
    {
    }
    TabButton *buttonObj() const override { return m_button; }
    QWidget *widgetObj() const override { return m_widget; }
    EM_PAGE_TYPE getPageType() override { return static_cast<EM_PAGE_TYPE>(BENCH_PAGE_TYPE); }

private:
    TabButton *m_button;
    QWidget *m_widget;
};

} // namespace

extern "C" Q_DECL_EXPORT bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
    pages.append(new TrivialPage);
    return true;
}
