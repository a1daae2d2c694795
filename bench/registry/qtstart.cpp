// The floor of any Qt Core command-line program: load Qt Core, make the application object,
// exit. The cold-query benchmark runs it beside fwreg and the sqlite3 tool.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
