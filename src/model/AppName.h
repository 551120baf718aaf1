#pragma once

#include <QString>

// The application's display name; never translated. It also names the data and settings folders.
inline const QString appName = QStringLiteral("Tavrel");
