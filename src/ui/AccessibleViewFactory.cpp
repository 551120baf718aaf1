/*
 * Registers with Qt a function that chooses an accessibility interface by class name, and passes
 * on every class it does not name by returning null.
 */
#include "ui/AccessibleViewFactory.h"

#include "ui/HistoryListAccessible.h"
#include "ui/HistoryListView.h"
#include "ui/HistoryRowAccessible.h"
#include "ui/HistoryRowView.h"

#include <QAccessible>
#include <QAccessibleWidget>

void AccessibleViewFactory::install() {
    // The initializer of a function-local static runs once, so repeated calls from several views
    // register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleViewFactory::create);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* AccessibleViewFactory::create(const QString& className, QObject* object) {
    if (className == QLatin1String("HistoryRowView"))
        return new HistoryRowAccessible(static_cast<HistoryRowView*>(object));
    if (className == QLatin1String("HistoryListView"))
        return new HistoryListAccessible(static_cast<HistoryListView*>(object));
    if (className == QLatin1String("HistoryPanel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String("PreferencesWindowController"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    // Null tells Qt to go on to its other factories.
    return nullptr;
}
