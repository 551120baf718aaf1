#include "ui/MnemonicText.h"

QString MnemonicText::literal(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString MnemonicText::literalForDBusMenu(QString text) {
    text.replace(QLatin1Char('_'), QStringLiteral("__"));
    // "&&" becomes "_&", which a tray shows as "&"; any later "&" reaches the tray unchanged.
    if (const qsizetype first = text.indexOf(QLatin1Char('&')); first >= 0)
        text.insert(first, QLatin1Char('&'));
    return text;
}
