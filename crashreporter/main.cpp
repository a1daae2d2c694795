#include "crashwick.h"
#include "finddumpfile.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

int main(int argc, char *argv[])
{
    useLosslessFileNames();
    QApplication app(argc, argv);
    // The form is laid out for Segoe UI; Liberation Sans has close metrics where it is missing.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"));
    QCoreApplication::setOrganizationDomain(QLatin1String(kCrashwickOrganisation));
    QCoreApplication::setApplicationName(QLatin1String(kCrashwickApplication));

    QFileInfoList dumps;
    if (!FindDumpFile(dumps))
        return 0;

    // Automated runs only: CRASHWICK_TEST_UPLOAD_TIMEOUT_MS shortens the upload's time limit.
    const int timeout = qEnvironmentVariableIntValue("CRASHWICK_TEST_UPLOAD_TIMEOUT_MS");
    if (timeout > 0)
        Crashwick::setUploadTimeout(timeout);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Crashwick/Crashwick.ico")));
    Crashwick dialog(dumps);
    dialog.show();

    // Automated runs only: CRASHWICK_TEST_ACTION=quit|restart|close presses that button (or closes
    // the window) once the dialog is up.
    const QByteArray action = qgetenv("CRASHWICK_TEST_ACTION");
    if (action == "quit" || action == "restart") {
        const QString button = action == "quit" ? QStringLiteral("pushButton_quit") : QStringLiteral("pushButton_restart");
        QTimer::singleShot(0, &dialog, [&dialog, button] {
            if (auto *b = dialog.findChild<QPushButton *>(button))
                b->click();
        });
    } else if (action == "close") {
        QTimer::singleShot(0, &dialog, &QDialog::close);
    }
    return app.exec();
}
