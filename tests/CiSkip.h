#pragma once

#include <QTest>

// Skips a case this machine cannot run, saying why; under CI (CI=true, as root, every package
// installed) every case must run, so there the same reason fails it instead.
#define CI_SKIP(reason)                                                                                      \
    do {                                                                                                     \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                             \
            QFAIL(reason " (CI runs every case)");                                                           \
        QSKIP(reason);                                                                                       \
    } while (false)
