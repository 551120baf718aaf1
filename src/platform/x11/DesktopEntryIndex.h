#pragma once

#include <QHash>
#include <QString>

// The names of installed applications by the window class they announce (StartupWMClass of
// their .desktop entry), in the user's language where the entry has it.
class DesktopEntryIndex {
public:
    // Empty when no entry names the class.
    QString nameForWindowClass(const QString& windowClass);

private:
    void load();
    void addEntry(const QString& path);

    bool m_loaded = false;
    QHash<QString, QString> m_names;
};
