#pragma once

#include <QString>
#include <QStringList>

// The texts the search benchmarks look through: a hundred of the given length, plain ASCII or
// French with accents on every few letters. Every other one holds the word "needle" at its end,
// so a search for it reads each text whole.
inline constexpr int searchSampleCount = 100;

inline QStringList searchSamples(qsizetype length, bool accented) {
    const QString sentence = accented ? QStringLiteral("Crème brûlée à la française, déjà vu ")
                                      : QStringLiteral("The quick brown fox jumps over a lazy dog ");
    QStringList samples;
    for (int index = 0; index < searchSampleCount; ++index) {
        QString text;
        text.reserve(length);
        while (text.size() < length)
            text += sentence;
        text.truncate(length);
        if (index % 2 == 0)
            text.replace(length - 6, 6, QStringLiteral("needle"));
        samples.append(text);
    }
    return samples;
}
