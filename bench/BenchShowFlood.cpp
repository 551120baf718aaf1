#include "QtBenchmarkMain.h"
#include "ResidentMemory.h"

#include "app/AppDelegate.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeWorkspace.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// A flood of requests to show the popup while it is shown, all delivered in one turn of the loop
// as a backlog of hot key presses or portal signals is: with a full history of 50 entries.
// Reported: the popup contents alive once the flood is delivered, and the resident memory it
// leaves once the loop has settled.
namespace {

constexpr int entryCount = 50;

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-flood-XXXXXX")};
    DefaultsStore defaults{dir.filePath(QStringLiteral("Tavrel.conf"))};
    FakePlatform platform;
    std::unique_ptr<AppDelegate> delegate;

    Fixture() {
        defaults.setInteger(entryCount, Preferences::historyCapacity.key);
        platform.workspace().launchTavrel();
        delegate = std::make_unique<AppDelegate>(platform.platform(), defaults,
                                                 dir.filePath(QStringLiteral("history")));
        for (int index = 0; index < entryCount; ++index)
            delegate->store().add(
                QStringLiteral("Entry %1: the quick brown fox jumps over the lazy dog").arg(index));
        delegate->applicationDidFinishLaunching();
        delegate->showHistoryPopup();
        settle();
    }

    qsizetype liveContents() const {
        return delegate->popupPanel()->findChildren<HistoryPopupView*>().size();
    }

    // Every queued rebuild and every deferred delete done.
    void settle() const {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

void BM_ShowFlood(benchmark::State& state) {
    Fixture fixture;
    const double before = residentMiB();
    qsizetype largestLive = 0;
    for (auto _ : state) {
        for (int request = 0; request < state.range(0); ++request)
            fixture.delegate->showHistoryPopup();
        largestLive = std::max(largestLive, fixture.liveContents());
        fixture.settle();
    }
    state.counters["live_contents"] = double(largestLive);
    state.counters["kept_MiB"] = residentMiB() - before;
}
BENCHMARK(BM_ShowFlood)->Arg(1000)->Iterations(fixedIterations(3))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    return qtBenchmarkMain(argc, argv, "BenchShowFlood", BenchmarkDisplay::offscreen);
}
