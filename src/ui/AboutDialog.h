#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;

// Tavrel's name, version and credits, the same in every interface language, then what works on
// this desktop, in the interface language.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString credits =
        QStringLiteral("Clipboard history, quick paste, configurable shortcuts, and multilingual UI.\n\n"
                       "\u00A9 2026 The Tavrel developers");

    explicit AboutDialog(QWidget* parent = nullptr);

    // The "This desktop" section: its title and one line per fact.
    void setDesktopSection(const QString& title, const QStringList& lines);

private:
    QLabel* m_desktopTitle;
    QLabel* m_desktopLines;
};
