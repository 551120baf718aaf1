#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// Gives Tavrel's own views what screen readers need to read them: the popup's rows as a list,
// and its window and the preferences window their roles, which plain widgets lack.
class AccessibleViewFactory {
public:
    // Installs the factory once; every view that needs it calls this before it is first read.
    static void install();

private:
    static QAccessibleInterface* create(const QString& className, QObject* object);
};
