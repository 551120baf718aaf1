/*
 * Times how long the popup takes from the controller's call until its window is exposed on an X
 * server. The fixture joins the real platform, the settings and the controller over a temporary
 * directory; the benchmark fills the history, then shows and closes the popup in turn. Both waits
 * run the Qt event loop, since exposure is reported through events.
 */
#include "QtBenchmarkMain.h"
#include "app/AppDelegate.h"
#include "backend/PlatformFactory.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "ui/HistoryPanel.h"

#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

// The controller on the real X server: run it inside scripts/x-session.sh.
namespace {

constexpr int fullHistory = 100;

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-x11-XXXXXX")};
    DefaultsStore defaults{dir.filePath(QStringLiteral("Tavrel.conf"))};
    std::unique_ptr<Platform> platform = PlatformFactory::create();
    std::unique_ptr<AppDelegate> delegate;

    Fixture() {
        defaults.setInteger(fullHistory, Preferences::historyCapacity.key);
        delegate =
            std::make_unique<AppDelegate>(*platform, defaults, dir.filePath(QStringLiteral("history")));
        delegate->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
    }
};

// Sleeps in the event loop between checks instead of spinning, and has no time limit. A null
// window returns at once.
void waitUntilExposed(QWindow* window, bool exposed) {
    while (window && window->isExposed() != exposed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The global shortcut's work with a full history: the popup is built, placed and shown, until
// the X server reports the panel mapped and exposed.
void BM_PopupShownWith100Entries(benchmark::State& state) {
    Fixture fixture;
    for (int i = 0; i < fullHistory; ++i)
        fixture.delegate->store().add(
            QStringLiteral("Copied text %1: the quick brown fox jumps over the dog.").arg(i));
    for (auto _ : state) {
        fixture.delegate->showHistoryPopup();
        waitUntilExposed(fixture.delegate->popupPanel()->windowHandle(), true);
        state.PauseTiming();
        // Closing is not timed, but it is waited for: otherwise the next iteration could find the
        // window still exposed and stop waiting at once.
        fixture.delegate->closePopup();
        waitUntilExposed(fixture.delegate->popupPanel()->windowHandle(), false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PopupShownWith100Entries)->Unit(benchmark::kMillisecond)->Iterations(fixedIterations(20));

} // namespace

int main(int argc, char* argv[]) {
    return qtBenchmarkMain(argc, argv, "BenchX11Popup", BenchmarkDisplay::x11);
}
