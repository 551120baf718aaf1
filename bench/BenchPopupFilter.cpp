#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"
#include "SearchSamples.h"

#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakePlatform.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

// From a key typed into the popup to the filtered list drawn, with a full history of 100 entries:
// the first key searches every text; the next one searches only what the first one found. Texts are plain
// ASCII or French with accents on every few letters.
namespace {

constexpr int entryCount = searchSampleCount;

QList<ClipboardEntry> entries(qsizetype length, bool accented) {
    QList<ClipboardEntry> result;
    for (const QString& text : searchSamples(length, accented))
        result.append({text, 0});
    return result;
}

struct Fixture {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.filePath(QStringLiteral("Tavrel.conf"))};
    Localizer localizer{defaults, [] { return QStringList{QStringLiteral("en-US")}; }};
    FakePlatform platform;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

std::unique_ptr<HistoryPopupView> popup(const QList<ClipboardEntry>& history) {
    auto view = std::make_unique<HistoryPopupView>(
        fixture().platform.hotKeys(), fixture().localizer,
        HistoryRowView::Callbacks{[](const QString&) {}, [](const QString&) {}, [](const QString&) {}},
        [] {});
    view->build(history, QStringLiteral("Shift-Super-V"));
    view->resize(HistoryPanel::sizeWithEntries);
    // Whatever the view does before the user types is done.
    while (view->isBusy())
        QCoreApplication::processEvents();
    return view;
}

// Types one character and waits until the rows show the query's result, then draws the view.
void typeAndDraw(HistoryPopupView& view, const QString& character, qsizetype expectedRows) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QCoreApplication::sendEvent(&view, &press);
    while (view.isBusy())
        QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.grab());
    const QList<HistoryRowView*> rows = view.findChildren<HistoryRowView*>();
    if (std::count_if(rows.begin(), rows.end(), [](const HistoryRowView* row) { return !row->isHidden(); }) !=
        expectedRows)
        std::abort();
}

void BM_FirstKey(benchmark::State& state) {
    const QList<ClipboardEntry> history = entries(state.range(0) * 1024, state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = popup(history);
        state.ResumeTiming();
        // "n" is in "needle", in "française" and in "brown": every text matches.
        typeAndDraw(*view, QStringLiteral("n"), entryCount);
    }
}

void BM_NextKey(benchmark::State& state) {
    const QList<ClipboardEntry> history = entries(state.range(0) * 1024, state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = popup(history);
        typeAndDraw(*view, QStringLiteral("n"), entryCount);
        typeAndDraw(*view, QStringLiteral("e"), entryCount / 2);
        typeAndDraw(*view, QStringLiteral("e"), entryCount / 2);
        state.ResumeTiming();
        typeAndDraw(*view, QStringLiteral("d"), entryCount / 2);
    }
}

// A history of a few huge texts, each holding "n" near its start.
QList<ClipboardEntry> hugeEntries(int count, qsizetype length) {
    const QString sentence = QStringLiteral("The quick brown fox jumps over a lazy dog ");
    QList<ClipboardEntry> result;
    for (int index = 0; index < count; ++index) {
        QString text = QStringLiteral("%1 ").arg(index);
        text.reserve(length);
        while (text.size() < length)
            text += sentence;
        text.truncate(length);
        result.append({text, 0});
    }
    return result;
}

// The first key typed as soon as a popup with huge texts shows: the time until its rows are
// drawn, and the memory the popup holds then, beyond the texts themselves.
void BM_FirstKeyHugeHistory(benchmark::State& state) {
    const int count = int(state.range(0));
    const QList<ClipboardEntry> history = hugeEntries(count, state.range(1) * 1024 * 1024);
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentMiB();
        auto view = std::make_unique<HistoryPopupView>(
            fixture().platform.hotKeys(), fixture().localizer,
            HistoryRowView::Callbacks{[](const QString&) {}, [](const QString&) {}, [](const QString&) {}},
            [] {});
        view->build(history, QStringLiteral("Shift-Super-V"));
        view->resize(HistoryPanel::sizeWithEntries);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        typeAndDraw(*view, QStringLiteral("n"), count);
        state.PauseTiming();
        held = residentMiB() - before;
        view.reset();
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = held;
}

// A long query typed a key at a time into a popup of 100 texts of 1 KiB, each key's search
// finished before the next: the work must grow with the query's length, not faster.
void BM_LongQuery(benchmark::State& state) {
    const QList<ClipboardEntry> history = entries(1024, false);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = popup(history);
        state.ResumeTiming();
        quint32 seed = 1;
        for (qsizetype typed = 0; typed < state.range(0); ++typed) {
            seed = seed * 1664525 + 1013904223;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString(QChar(u'a' + (seed >> 24) % 26)));
            QCoreApplication::sendEvent(view.get(), &press);
            while (view->isBusy())
                QCoreApplication::processEvents();
        }
        if (view->query().size() != state.range(0))
            std::abort();
    }
}

} // namespace

BENCHMARK(BM_LongQuery)->Arg(8'000)->Arg(32'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arguments: the number of entries and the characters of each in Mi.
BENCHMARK(BM_FirstKeyHugeHistory)
    ->Args({20, 10})
    ->Args({100, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: the size of each entry in KiB, and 1 for accented text.
BENCHMARK(BM_FirstKey)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextKey)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char* argv[]) {
    return qtBenchmarkMain(argc, argv, "BenchPopupFilter", BenchmarkDisplay::offscreen);
}
