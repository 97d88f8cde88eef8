// Cost of one empty fork-join over all workers: back to back, and after 2 ms
// of idleness (workers asleep), each as a ratio to the cost of waking one
// sleeping thread measured in the same run, since the machines are shared.
//
// Build and run from the repository root (one line):
//   g++ -std=c++20 -O3 -ffp-contract=off -pthread -Isrc bench/pool_bench.cpp
//       src/threadpool/{pool,global_pool,settings}.cpp -o /tmp/pool_bench && /tmp/pool_bench

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "threadpool/pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double wake_rounds(int rounds, int sleeper_cpu);

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The processors this process may run on, read before any thread is pinned.
std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  return cpus;
}

void pin_to(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Round trip to a thread that sleeps on a futex: the store, the wake call and
// the time until the woken thread is seen running again. Waker and sleeper sit
// on two different processors, as a pool's caller and its workers do: a thread
// woken onto the waker's own processor would skip the costly part.
double wake_one_sleeper_us(int rounds) {
  const std::vector<int> cpus = allowed_cpus();
  double result = 0;
  std::thread waker([&] {
    if (cpus.size() >= 2) pin_to(cpus[0]);
    result = wake_rounds(rounds, cpus.size() >= 2 ? cpus[1] : -1);
  });
  waker.join();
  return result;
}

double wake_rounds(int rounds, int sleeper_cpu) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<std::uint32_t> ack{0};
  std::thread sleeper([&] {
    if (sleeper_cpu >= 0) pin_to(sleeper_cpu);
    for (std::uint32_t seen = 0;;) {
      while (word.load() == seen)
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
                nullptr, 0);
      seen = word.load();
      ack.store(seen);
      if (seen == 0xffffffffu) return;
    }
  });
  std::vector<double> samples;
  for (int r = 1; r <= rounds; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto t0 = Clock::now();
    word.store(static_cast<std::uint32_t>(r));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    while (ack.load() != static_cast<std::uint32_t>(r)) {
    }
    samples.push_back(micros(Clock::now() - t0));
  }
  word.store(0xffffffffu);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  sleeper.join();
  return median(samples);
}

}  // namespace

int main() {
  using namespace tessary;
  const std::size_t workers = processor_count();
  PoolHandle pool = make_pool(workers);
  const auto empty = [](std::size_t, bool) {};

  for (int i = 0; i < 20000; ++i) fork_join(*pool, workers, empty);  // warm up

  // Back to back, from a thread outside the pool (how Python calls arrive).
  constexpr int kCalls = 200000;
  auto t0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) fork_join(*pool, workers, empty);
  const double back_to_back = micros(Clock::now() - t0) / kCalls;

  // The path of a kernel: one job handed to the pool, which then splits.
  t0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) run_in_pool(*pool, [&] { fork_join(*pool, workers, empty); });
  const double job_then_split = micros(Clock::now() - t0) / kCalls;

  // After 2 ms idle the workers have gone to sleep.
  constexpr int kRounds = 300;
  std::vector<double> idle_samples;
  for (int r = 0; r < kRounds; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto t = Clock::now();
    fork_join(*pool, workers, empty);
    idle_samples.push_back(micros(Clock::now() - t));
  }
  const double after_idle = median(idle_samples);
  const double wake = wake_one_sleeper_us(kRounds);

  std::printf("workers                                  %zu\n", workers);
  std::printf("wake of one sleeping thread (median)     %8.2f us\n", wake);
  std::printf("empty fork-join, back to back            %8.2f us   ratio to wake %.3f\n", back_to_back,
              back_to_back / wake);
  std::printf("job + empty fork-join, back to back      %8.2f us   ratio to wake %.3f\n", job_then_split,
              job_then_split / wake);
  std::printf("empty fork-join after 2 ms idle (median) %8.2f us   ratio to wake %.3f\n", after_idle,
              after_idle / wake);
  std::printf("after idle vs wake + back to back        %.3f (at most 1 is the bar)\n",
              after_idle / (wake + back_to_back));
  return 0;
}
