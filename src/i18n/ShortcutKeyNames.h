#pragma once

#include <QTranslator>

class Localizer;

// Qt names the modifier keys of a shortcut, as a menu shows it, through translations that Tavrel
// does not ship: installed, this gives them the names on the interface language's keyboards, the
// German "Strg" for Ctrl.
class ShortcutKeyNames : public QTranslator {
    Q_OBJECT

public:
    explicit ShortcutKeyNames(const Localizer& localizer);

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }

private:
    const Localizer& m_localizer;
};
