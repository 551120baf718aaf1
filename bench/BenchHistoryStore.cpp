#include "model/DefaultsStore.h"
#include "model/HistoryCodec.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int fullList = 100;
constexpr qsizetype smallText = 40;
constexpr qsizetype largeText = 1 << 20;
constexpr qsizetype hugeText = 100 << 20;

// Text like people copy: mostly ASCII, some lines, a quote to escape, an accented letter. The
// distinct part comes first, as in real clipboards where texts rarely share long prefixes.
QString sampleText(int index, qsizetype length) {
    QString text = u"Entry %1: "_qs.arg(index);
    const QString line = u"The quick brown fox said \"caf\u00e9\" and jumped over the lazy dog.\n"_qs;
    while (text.size() < length)
        text += line;
    text.truncate(length);
    return text;
}

// A folder on the disk the benchmark runs from; /tmp may be memory, where fsync costs nothing.
struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + u"/bench-history-XXXXXX"_qs};
    DefaultsStore defaults{dir.filePath(u"Tavrel.conf"_qs)};
    QList<QString> texts;

    explicit Fixture(qsizetype textLength) {
        defaults.setInteger(fullList, Preferences::historyCapacity.key);
        for (int i = 0; i <= fullList; ++i)
            texts.append(sampleText(i, textLength));
    }

    // A store holding texts 100 down to 1, newest first, loaded from its file.
    std::unique_ptr<HistoryStore> fullStore() {
        QList<ClipboardEntry> entries;
        for (int i = fullList; i >= 1; --i)
            entries.append({texts.at(i), ClipboardEntry::currentTime()});
        QFile file(dir.filePath(u"history.json"_qs));
        if (!file.open(QIODevice::WriteOnly) || file.write(HistoryCodec::encode(entries)) < 0)
            return nullptr;
        file.close();
        return std::make_unique<HistoryStore>(defaults, dir.path());
    }

    qint64 fileSize() const { return QFileInfo(dir.filePath(u"history.json"_qs)).size(); }
};

// Each add brings a text that is not in the list and pushes out the oldest, which the next add
// brings back. Without waiting, only the caller's part counts: the file is written meanwhile.
void addToFullList(benchmark::State& state, qsizetype textLength, bool untilSaved) {
    Fixture fixture(textLength);
    const auto store = fixture.fullStore();
    int next = 0;
    for (auto _ : state) {
        store->add(fixture.texts.at(next));
        next = (next + 1) % (fullList + 1);
        if (untilSaved)
            store->waitForSaves();
    }
    store->waitForSaves();
    state.counters["file bytes"] = double(fixture.fileSize());
}

// A huge copy stays in the history while small ones keep coming, as when someone copied a whole
// log file once.
void addBesideHugeEntry(benchmark::State& state, bool untilSaved) {
    Fixture fixture(smallText);
    HistoryStore store(fixture.defaults, fixture.dir.path());
    store.add(sampleText(0, hugeText));
    store.waitForSaves();
    int next = 1;
    for (auto _ : state) {
        store.add(fixture.texts.at(next));
        next = next % 2 + 1;
        if (untilSaved)
            store.waitForSaves();
    }
    store.waitForSaves();
    state.counters["file bytes"] = double(fixture.fileSize());
}

void saveFullList(benchmark::State& state, qsizetype textLength) {
    Fixture fixture(textLength);
    const auto store = fixture.fullStore();
    for (auto _ : state) {
        store->save();
        store->waitForSaves();
    }
    state.SetBytesProcessed(state.iterations() * fixture.fileSize());
}

// The yardstick: the same number of bytes with one write() and one fsync().
void writeAndSync(benchmark::State& state, qsizetype textLength) {
    Fixture fixture(textLength);
    fixture.fullStore();
    const QByteArray bytes(fixture.fileSize(), 'x');
    const QByteArray path = QFile::encodeName(fixture.dir.filePath(u"yardstick"_qs));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void loadFullList(benchmark::State& state, qsizetype textLength) {
    Fixture fixture(textLength);
    fixture.fullStore();
    for (auto _ : state) {
        const HistoryStore store(fixture.defaults, fixture.dir.path());
        benchmark::DoNotOptimize(store.entries().data());
    }
    state.SetBytesProcessed(state.iterations() * fixture.fileSize());
}

void decodeFullList(benchmark::State& state, qsizetype textLength) {
    Fixture fixture(textLength);
    fixture.fullStore();
    QFile file(fixture.dir.filePath(u"history.json"_qs));
    file.open(QIODevice::ReadOnly);
    const QByteArray json = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryCodec::decode(json));
    state.SetBytesProcessed(state.iterations() * json.size());
}

void encodeFullList(benchmark::State& state, qsizetype textLength) {
    Fixture fixture(textLength);
    const auto store = fixture.fullStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryCodec::encode(store->entries()));
    state.SetBytesProcessed(state.iterations() * fixture.fileSize());
}

} // namespace

// Waiting for the writer, the caller's thread sleeps: whatever waits counts real time.
BENCHMARK_CAPTURE(addToFullList, small, smallText, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addToFullList, small_saved, smallText, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(saveFullList, small, smallText)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeAndSync, small, smallText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadFullList, small, smallText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addToFullList, 1MiB, largeText, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addToFullList, 1MiB_saved, largeText, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(addBesideHugeEntry, 100MiB, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(addBesideHugeEntry, 100MiB_saved, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveFullList, 1MiB, largeText)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeAndSync, 1MiB, largeText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadFullList, 1MiB, largeText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeFullList, 1MiB, largeText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeFullList, 1MiB, largeText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
