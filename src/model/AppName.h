#pragma once

#include <QString>

// The application's display name; never translated. It also names the data and settings folders.
inline const QString appName = QStringLiteral("Tavrel");
// Shown by the About dialog and `tavrel --version`.
inline const QString appVersion = QStringLiteral("0.1.0");
