/*
 * Switches the application's installed translation under the recursive lock. setCurrentLanguage()
 * builds the .qm path from the language name. loadQMFile() then installs a new QTranslator and
 * removes the one kept under the old path. Only after that succeeds are the current path and name
 * updated and languageChanged emitted. Translators are kept in a map keyed by file path.
 */
#include "shell/languagetranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

LanguageTranslator::LanguageTranslator(QObject *parent)
    : QTranslator(parent)
    , m_languagesDir(QCoreApplication::applicationDirPath() + QLatin1String("/Languages"))
{
}

LanguageTranslator *LanguageTranslator::instance()
{
    static LanguageTranslator *translator = new LanguageTranslator(nullptr);
    return translator;
}

void LanguageTranslator::setCurrentLanguage(QString language)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QString path = QStringLiteral("%1/%2.qm").arg(m_languagesDir, language);
    // Paths compare ignoring case, so asking for "en" after "EN" reloads nothing.
    if (path.compare(m_currentPath, Qt::CaseInsensitive) == 0)
        return;
    if (loadQMFile(path, m_currentPath)) {
        m_currentPath = path;
        m_currentLanguage = language;
        emit languageChanged(language);
    }
}

QString LanguageTranslator::currentLanguage()
{
    return m_currentLanguage;
}

std::recursive_mutex &LanguageTranslator::mutex()
{
    return m_mutex;
}

bool LanguageTranslator::loadQMFile(QString &newPath, QString &oldPath)
{
    if (newPath.compare(oldPath, Qt::CaseInsensitive) == 0)
        return false;
    // Only the exact file: QTranslator's own fallback would strip the name at "_" and "." and
    // could load another language's file (or one outside the folder) in its place.
    if (!QFileInfo(newPath).isFile())
        return false;
    auto *translator = new QTranslator;
    if (!translator->load(newPath, QString(), QStringLiteral(""), QStringLiteral(""))) {
        translator->deleteLater();
        return false;
    }
    // A translator that could not be installed is deleted at once, and the previous one stays in
    // place.
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // The new translator is installed before the old one is removed, so there is no moment with
    // neither installed.
    m_translators.insert(newPath, translator);
    if (QTranslator *old = m_translators.take(oldPath)) {
        QCoreApplication::removeTranslator(old);
        old->deleteLater();
    }
    return true;
}

QList<QString> LanguageTranslator::getLanguageList()
{
    QList<QString> list;
    const QFileInfoList entries =
        QDir(m_languagesDir)
            .entryInfoList(QStringList{QStringLiteral("*.qm")}, QDir::Files,
                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries)
        list.append(entry.absoluteFilePath());
    return list;
}
