#include "model/DefaultsStore.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"
#include "model/UnicodeText.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr qsizetype markCount = 100000;
constexpr qsizetype ordinaryLength = 1 << 20;

// "a" and a long run of combining marks, the classes cycling through the given order: canonical
// ordering has to move almost every mark.
QString markRun(std::initializer_list<char16_t> marks) {
    QString text(u'a');
    text.reserve(markCount + 1);
    while (text.size() <= markCount)
        for (char16_t mark : marks)
            text.append(QChar(mark));
    text.truncate(markCount + 1);
    return text;
}

// U+0316 (class 220) and U+0301 (class 230) taking turns.
QString alternatingMarks() {
    return markRun({0x0301, 0x0316});
}

// Classes 230, 220, 216, 202: each mark sorts before the one it follows.
QString descendingMarks() {
    return markRun({0x0301, 0x0316, 0x031B, 0x0327});
}

// The same marks in canonical order: equivalent to the text above, but no byte is the same.
QString sortedMarks(const QString& marks) {
    QString sorted = marks;
    std::stable_sort(sorted.begin() + 1, sorted.end(),
                     [](QChar a, QChar b) { return a.combiningClass() < b.combiningClass(); });
    return sorted;
}

void compareMarks(benchmark::State& state, QString (*makeText)()) {
    const QString text = makeText();
    const QString sorted = sortedMarks(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(UnicodeText::canonicallyEqual(text, sorted));
    state.SetItemsProcessed(state.iterations() * 2 * text.size());
}

// The history holds the marks in canonical order; the copy brings them out of order, so it is
// decomposed and found equal to the entry, which it replaces.
void addMarks(benchmark::State& state, QString (*makeText)()) {
    QTemporaryDir dir(QDir::currentPath() + u"/bench-unicode-XXXXXX"_qs);
    DefaultsStore defaults(dir.filePath(u"Tavrel.conf"_qs));
    defaults.setInteger(100, Preferences::historyCapacity.key);
    HistoryStore store(defaults, dir.path());
    const QString text = makeText();
    const QString sorted = sortedMarks(text);
    store.add(sorted);
    for (auto _ : state) {
        store.add(text);
        state.PauseTiming();
        store.add(sorted);
        state.ResumeTiming();
    }
}

// Everyday texts against their decomposed form: equivalent, so both are compared whole, piece by
// piece; the worst that a new copy of such a text costs. Each line ends with a starter, so the
// decomposed line repeated is the text's decomposition (Qt takes seconds over the whole text).
void compareOrdinaryText(benchmark::State& state, const QString& line) {
    const qsizetype lines = (ordinaryLength + line.size() - 1) / line.size();
    const QString text = line.repeated(lines);
    const QString decomposed = line.normalized(QString::NormalizationForm_D).repeated(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(UnicodeText::canonicallyEqual(text, decomposed));
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK_CAPTURE(compareMarks, alternating, alternatingMarks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compareMarks, descending, descendingMarks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(addMarks, alternating, alternatingMarks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(addMarks, descending, descendingMarks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compareOrdinaryText, ascii, u"The quick brown fox jumps over the lazy dog.\n"_qs)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compareOrdinaryText, french, u"D\u00e9j\u00e0 vu, l'\u00e9t\u00e9 \u00e0 No\u00ebl.\n"_qs)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compareOrdinaryText, chinese, u"\u5feb\u901f\u7684\u68d5\u8272\u72d0\u72f8\u3002\n"_qs)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compareOrdinaryText, korean, u"\ube60\ub978 \uac08\uc0c9 \uc5ec\uc6b0.\n"_qs)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
