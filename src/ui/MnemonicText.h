#pragma once

#include <QString>

// Labels of actions and buttons read "&" as the mark of a mnemonic.
namespace MnemonicText {

// The label that shows a text from outside (a copied text, a shortcut's title) as written.
QString literal(QString text);
// The same for an action of a menu that Qt exports over D-Bus: Qt turns only the first "&" into
// the exported mark "_" and passes every "_" on, which a D-Bus tray reads as a mark too.
QString literalForDBusMenu(QString text);

} // namespace MnemonicText
