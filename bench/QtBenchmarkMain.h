#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// A benchmark's fixed count of iterations, or one in a smoke run (TAVREL_BENCH_SMOKE set), which
// only shows that it still runs.
inline benchmark::IterationCount fixedIterations(benchmark::IterationCount measured) {
    return std::getenv("TAVREL_BENCH_SMOKE") ? 1 : measured;
}

// Where a benchmark's widgets live: nowhere on screen, or on the X server of scripts/x-session.sh.
enum class BenchmarkDisplay { offscreen, x11 };

// The main function of the benchmarks that run the controller or the views: a QApplication on the
// display they need, then every benchmark the command line asks for.
inline int qtBenchmarkMain(int argc, char* argv[], const char* name, BenchmarkDisplay display) {
    if (display == BenchmarkDisplay::x11) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "%s needs an X server: run it through scripts/x-session.sh\n", name);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
