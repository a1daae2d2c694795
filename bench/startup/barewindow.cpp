// The reference of the start-up benchmark: a bare Qt program that shows an 840x500 window and
// prints "painted" on stdout once the window has been painted.
#include <QApplication>
#include <QWidget>

#include <cstdio>

class PaintedWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!m_reported) {
            m_reported = true;
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool m_reported = false;
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PaintedWindow window;
    window.resize(840, 500);
    window.show();
    return app.exec();
}
