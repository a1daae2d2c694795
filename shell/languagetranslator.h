#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTranslator>

#include <mutex>

// The current user-interface language: loads "<program folder>/Languages/<language>.qm" and
// installs it in the application in place of the previous one. Its recursive lock is taken by
// code that builds translated texts on worker threads.
class LanguageTranslator : public QTranslator
{
    Q_OBJECT
public:
    static LanguageTranslator *instance();

    void setCurrentLanguage(QString language);
    // Empty before the first successful change. Meant for the GUI thread (no lock).
    QString currentLanguage();
    std::recursive_mutex &mutex();
    bool loadQMFile(QString &newPath, QString &oldPath);
    // Absolute paths of the "*.qm" files of the languages folder, by name ignoring case.
    QList<QString> getLanguageList();

signals:
    void languageChanged(QString &language);

private:
    explicit LanguageTranslator(QObject *parent = nullptr);

    QMap<QString, QTranslator *> m_translators;
    QString m_languagesDir;
    QString m_currentPath;
    QString m_currentLanguage;
    std::recursive_mutex m_mutex;
};
