#pragma once

#include <QDialog>
#include <QString>

// Tavrel's name, version and credits; the same in every interface language.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString credits =
        QStringLiteral("Clipboard history, quick paste, configurable shortcuts, and multilingual UI.\n\n"
                       "\u00A9 2026 The Tavrel developers");

    explicit AboutDialog(QWidget* parent = nullptr);
};
