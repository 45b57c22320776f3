// SPDX-License-Identifier: MIT
// The cost of the work queue itself: empty jobs through a one-at-a-time queue (each on a fresh
// thread), the time Wykonaj_WaitFor adds over a direct call, and creating and destroying an idle
// queue.
#include <benchmark/benchmark.h>

#include <QList>

#include "background/qxkolejkathreads.h"

using namespace pelmora;

namespace {

void emptyJob(QObject *, void *data)
{
    benchmark::DoNotOptimize(data);
}

void BM_QueueEmptyJobs(benchmark::State &state)
{
    TQXKolejkaThreads queue;
    queue.setThreadProcedure(emptyJob);
    const auto batch = static_cast<qsizetype>(state.range(0));
    const QList<void *> jobs(batch - 1, nullptr);
    for (auto _ : state) {
        queue.DodajDoKolejki(jobs);
        queue.Wykonaj_WaitFor(nullptr); // first in, first out: the batch has run when this returns
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_QueueEmptyJobs)->Arg(100)->UseRealTime();

void BM_DirectCall(benchmark::State &state)
{
    const TQXKolejkaThreads::TThreadProcedure procedure = emptyJob;
    int data = 0;
    for (auto _ : state)
        procedure(nullptr, &data);
}
BENCHMARK(BM_DirectCall);

void BM_WykonajWaitFor(benchmark::State &state)
{
    TQXKolejkaThreads queue;
    queue.setThreadProcedure(emptyJob);
    int data = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.Wykonaj_WaitFor(&data));
}
BENCHMARK(BM_WykonajWaitFor)->UseRealTime();

void BM_IdleQueueCreateDestroy(benchmark::State &state)
{
    for (auto _ : state) {
        TQXKolejkaThreads queue;
        benchmark::DoNotOptimize(&queue);
    }
}
BENCHMARK(BM_IdleQueueCreateDestroy)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
