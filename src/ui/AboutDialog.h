#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;

// Tavrel's name, version and credits, then what works on this desktop. The credits are the same in
// every interface language.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString credits =
        QStringLiteral("Clipboard history, quick paste, configurable shortcuts, and multilingual UI.\n\n"
                       "\u00A9 2026 The Tavrel developers");

    explicit AboutDialog(QWidget* parent = nullptr);

    // The word before the version number, and the close button's title.
    void setInterfaceTexts(const QString& versionWord, const QString& closeTitle);
    // The "This desktop" section: its title and one line per fact.
    void setDesktopSection(const QString& title, const QStringList& lines);

private:
    QLabel* m_version;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_desktopTitle;
    QLabel* m_desktopLines;
};
