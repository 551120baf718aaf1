/*
 * Builds the history menu, in a rich and a plain form, and the history popup over and over, and
 * times this with and without drawing. The benchmarks share one fixture, whose entries are made
 * once, while the views are created anew in each iteration. Nothing is shown: sizeHint() makes a
 * menu lay itself out, and grab() renders into a pixmap. The QApplication must exist before the
 * fixture and the widgets.
 */
#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakePlatform.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"
#include "ui/StatusMenuBuilder.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The menu and the popup with a full history of huge texts: 100 entries of 10 MiB each. Rows
// read only a bounded prefix of each text, so building must not depend on the texts' size.
namespace {

constexpr int entryCount = 100;
// Counted in QChars of two bytes, so each text takes about 20 MiB of memory and the hundred nearly
// 2 GiB.
constexpr qsizetype entryLength = 10 * 1024 * 1024;

QList<ClipboardEntry> hugeEntries() {
    QList<ClipboardEntry> entries;
    for (int index = 0; index < entryCount; ++index) {
        // Lines of 79 characters, so that tooltips meet the line limit and rows the line feeds.
        QString text = QStringLiteral("Entry %1: ").arg(index);
        const QString line = QString(78, QLatin1Char('a' + index % 26)) + QLatin1Char('\n');
        text.reserve(entryLength);
        while (text.size() + line.size() <= entryLength)
            text += line;
        // Tops the text up to exactly entryLength: entry 0 has a prefix of 9 characters and 132731
        // lines of 79, together 10485758, so two 'z' are added.
        text += QString(entryLength - text.size(), QLatin1Char('z'));
        entries.append({text, 0});
    }
    return entries;
}

// The order of the members matters: the settings file needs the directory, the localizer the
// settings, and the builder the localizer. The callbacks do nothing, as the benchmarks trigger no
// action.
struct Fixture {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.filePath(QStringLiteral("Tavrel.conf"))};
    Localizer localizer{defaults, [] { return QStringList{QStringLiteral("en-US")}; }};
    FakePlatform platform;
    StatusMenuBuilder::Content content{hugeEntries(), true, KeyboardShortcut::defaultShortcut()};
    StatusMenuBuilder builder{localizer,
                              {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}, [] {},
                               [] {}, [] {}, [](const QString&) {}, [] {}, [] {}, [] {}, [] {}}};
};

Fixture& fixture() {
    // Google Benchmark may call a benchmark function several times to settle its iteration count;
    // the static keeps the huge texts from being made again each time.
    static Fixture instance;
    return instance;
}

void BM_BuildRichMenu(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto menu = f.builder.richMenu(f.content);
        benchmark::DoNotOptimize(menu->sizeHint());
    }
}
BENCHMARK(BM_BuildRichMenu)->Unit(benchmark::kMillisecond);

void BM_BuildPlainMenu(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto menu = f.builder.plainMenu(f.content);
        benchmark::DoNotOptimize(menu->sizeHint());
    }
}
BENCHMARK(BM_BuildPlainMenu)->Unit(benchmark::kMillisecond);

// What the user waits for: the menu built, laid out and drawn once.
void BM_BuildAndDrawRichMenu(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto menu = f.builder.richMenu(f.content);
        menu->resize(menu->sizeHint());
        benchmark::DoNotOptimize(menu->grab());
    }
}
BENCHMARK(BM_BuildAndDrawRichMenu)->Unit(benchmark::kMillisecond);

void BM_BuildPopup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The view is local to the iteration, so its destruction is timed as well.
        HistoryPopupView view(f.platform.hotKeys(), f.localizer,
                              {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
        view.build(f.content.entries, KeyboardShortcut::defaultShortcut().title());
        benchmark::DoNotOptimize(&view);
    }
}
BENCHMARK(BM_BuildPopup)->Unit(benchmark::kMillisecond);

void BM_BuildAndDrawPopup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        HistoryPopupView view(f.platform.hotKeys(), f.localizer,
                              {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
        view.build(f.content.entries, KeyboardShortcut::defaultShortcut().title());
        view.resize(HistoryPanel::sizeWithEntries);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_BuildAndDrawPopup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which reads the variable as it starts. A value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
