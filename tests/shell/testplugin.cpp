// A test plug-in; its pages come from TEST_PLUGIN_PAGES, "<tag>|<result>|<page>,<page>,..." where
// a page is its type followed by flags: S = has an apply operation, I = invalid, B = no button,
// W = no widget. With TEST_PLUGIN_UNRESOLVED it also calls a function that no library defines, as
// a plug-in built against another version of the program's libraries would.

#include "testpage.h"

#include <QStringList>

#ifdef TEST_PLUGIN_DEP
extern "C" int helmrigTestDepAnswer();
#endif
#ifdef TEST_PLUGIN_UNRESOLVED
extern "C" int helmrigTestNowhere();
#endif

bool ExportPages(QList<AbstractExtentionPage *> &pages)
{
#ifdef TEST_PLUGIN_DEP
    // Binds the plug-in to a library that only it needs.
    if (helmrigTestDepAnswer() != 42)
        return false;
#endif
#ifdef TEST_PLUGIN_UNRESOLVED
    if (helmrigTestNowhere() != 0)
        return false;
#endif
    const QStringList parts = QStringLiteral(TEST_PLUGIN_PAGES).split(QLatin1Char('|'));
    const QString tag = parts.value(0);
    for (const QString &item : parts.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString digits;
        for (QChar c : item) {
            if (c.isDigit())
                digits.append(c);
        }
        const int type = digits.toInt();
        const QString flags = item.mid(digits.size());
        const QString id = tag + QLatin1Char(':') + digits;
        const bool button = !flags.contains(QLatin1Char('B'));
        const bool widget = !flags.contains(QLatin1Char('W'));
        const bool valid = !flags.contains(QLatin1Char('I'));
        if (flags.contains(QLatin1Char('S')))
            pages.append(new TestSetPage(id, type, button, widget, valid));
        else
            pages.append(new TestPage(id, type, button, widget, valid));
    }
    return parts.value(1) == QLatin1String("true");
}
