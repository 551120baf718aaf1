#include "SearchSamples.h"

#include "model/HistorySearch.h"

#include <benchmark/benchmark.h>

// The search alone, without the popup: 100 texts of 1 KiB or 100 KiB, plain ASCII or French with
// accents.
namespace {

// The first key of a query: every text searched, folded as the search goes.
void BM_FoldAndSearch(benchmark::State& state) {
    const QStringList history = searchSamples(state.range(0) * 1024, state.range(1) != 0);
    for (auto _ : state) {
        HistorySearch search(history);
        search.setQuery(QStringLiteral("needle"));
        while (!search.advance(2'000'000)) {
        }
        benchmark::DoNotOptimize(search.result().size());
    }
}

// A later key, after another query has searched every text.
void BM_SearchFolded(benchmark::State& state) {
    const QStringList history = searchSamples(state.range(0) * 1024, state.range(1) != 0);
    HistorySearch search(history);
    search.setQuery(QStringLiteral("x"));
    while (!search.advance(2'000'000)) {
    }
    for (auto _ : state) {
        search.setQuery(QStringLiteral("needle"));
        while (!search.advance(2'000'000)) {
        }
        benchmark::DoNotOptimize(search.result().size());
        search.setQuery(QString());
    }
}

} // namespace

BENCHMARK(BM_FoldAndSearch)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFolded)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
