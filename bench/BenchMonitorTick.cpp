#include "QtBenchmarkMain.h"
#include "app/AppDelegate.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePlatform.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

// Every allocation of the process passes here, Qt's own string buffers included (they bypass
// operator new), so a tick that allocates anything shows in the counter.
namespace {
std::atomic<std::uint64_t> allocations{0};
} // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}

namespace {

constexpr int fullHistory = 100;

// The controller on the fake desktop, with its history in a folder of the disk the benchmark
// runs from (/tmp may be memory, where the atomic write costs nothing).
struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-monitor-XXXXXX")};
    DefaultsStore defaults{dir.filePath(QStringLiteral("Tavrel.conf"))};
    FakePlatform platform;
    std::unique_ptr<AppDelegate> delegate;

    Fixture() {
        defaults.setInteger(fullHistory, Preferences::historyCapacity.key);
        delegate = std::make_unique<AppDelegate>(platform.platform(), defaults,
                                                 dir.filePath(QStringLiteral("history")));
    }
};

// The tick, and the answer of its read, which comes on the next turn of the loop.
void tickAndRecord(Fixture& fixture) {
    fixture.delegate->tick();
    QCoreApplication::processEvents();
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    const double perTick = double(allocations.load() - before) / double(state.iterations());
    state.counters["allocs/tick"] = benchmark::Counter(perTick);
}

// Another application copied a new text: it is read, recorded at the front of a full 100-entry
// history (dropping the oldest) and handed to the writer, which writes the whole file again on a
// thread of its own.
void BM_TickRecordingIntoFullHistory(benchmark::State& state) {
    Fixture fixture;
    // Twice the capacity, so that each text comes back only after it has left the history.
    std::vector<QString> texts;
    for (int i = 0; i < 2 * fullHistory; ++i)
        texts.push_back(
            QStringLiteral("Copied text %1: the quick brown fox jumps over the lazy dog.").arg(i));
    std::size_t next = 0;
    const auto copyNext = [&] {
        fixture.platform.pasteboard().copyText(texts[next]);
        next = (next + 1) % texts.size();
    };
    for (int i = 0; i < fullHistory; ++i) {
        copyNext();
        tickAndRecord(fixture);
    }

    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        copyNext();
        tickAndRecord(fixture);
    }
    reportAllocations(state, before);
    state.counters["entries"] = benchmark::Counter(double(fixture.delegate->store().entries().size()));
}
BENCHMARK(BM_TickRecordingIntoFullHistory)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[]) {
    return qtBenchmarkMain(argc, argv, "BenchMonitorTick", BenchmarkDisplay::offscreen);
}
