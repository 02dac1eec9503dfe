/*
 * Runs RenderInOrder's slices on worker threads and hands them to `emit` in order. Workers take
 * slice numbers under one mutex and leave each result in a ring place chosen by slice number
 * modulo the window, while the calling thread waits for each slice in turn, empties its place and
 * emits it. The counters `claimed` and `written`, the `stop` flag and the ring are shared under
 * that mutex; `room` wakes workers when a place frees or work stops, and `finished` wakes the
 * writer when a slice lands. Every exit path sets stop and joins every started thread before an
 * exception is rethrown.
 */
#include "cli/InOrder.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace bexo::cli {

// Counts the processors in this process's affinity mask, falls back to the hardware count when
// that call fails or gives 0, then clamps to 1..8, so an unknown hardware count of 0 still yields
// 1.
unsigned DefaultJobs() {
  unsigned n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

void RenderInOrder(size_t count, unsigned jobs, size_t sliceSize,
                   const std::function<void(unsigned, size_t, size_t, TSliceOutput&)>& render,
                   const std::function<void(TSliceOutput&)>& emit) {
  if (sliceSize == 0) sliceSize = 1;
  // Rounds up: 10 items in slices of 4 give 3 slices, the last being [8, 10).
  const size_t slices = (count + sliceSize - 1) / sliceSize;
  auto bounds = [&](size_t s) { return std::pair{s * sliceSize, std::min(count, (s + 1) * sliceSize)}; };
  auto onThisThread = [&] {
    for (size_t s = 0; s < slices; ++s) {
      TSliceOutput output;
      auto [first, last] = bounds(s);
      render(0, first, last, output);
      emit(output);
    }
  };
  if (jobs <= 1 || slices <= 1) return onThisThread();
  // No more threads than slices, so no thread starts with nothing it could ever claim.
  jobs = unsigned(std::min<size_t>(jobs, slices));
  // Finished slices wait in a ring of `window` places until their turn to be written.
  const size_t window = size_t(jobs) * 4;
  struct Done {
    std::optional<TSliceOutput> output;
    std::exception_ptr error;
  };
  std::vector<Done> ring(window);
  std::mutex mutex;
  std::condition_variable finished, room;
  size_t claimed = 0;  // slices taken by workers
  size_t written = 0;  // slices handed to emit
  bool stop = false;

  auto work = [&](unsigned worker) {
    std::unique_lock lock(mutex);
    for (;;) {
      // A worker may claim slice s only while s < written + window, so the ring place s % window
      // has already been emptied by the writer; with window 8 and written 3, slices up to 10 may
      // be claimed.
      room.wait(lock, [&] { return stop || claimed >= slices || claimed < written + window; });
      if (stop || claimed >= slices) return;
      size_t s = claimed++;
      lock.unlock();
      Done done;
      done.output.emplace();
      try {
        auto [first, last] = bounds(s);
        render(worker, first, last, *done.output);
      } catch (...) {
        done.error = std::current_exception();
      }
      lock.lock();
      // Emplacing the output above means the writer's wait on has_value() ends even for a slice
      // whose render threw.
      ring[s % window] = std::move(done);
      finished.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs);
  std::exception_ptr error;
  try {
    // A thread the system refuses (a limit on processes) leaves the work to those it gave, or, with
    // none, to this thread.
    for (unsigned w = 0; w < jobs; ++w) {
      try {
        threads.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads.empty()) return onThisThread();
    for (size_t s = 0; s < slices && !error; ++s) {
      Done done;
      {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return ring[s % window].output.has_value(); });
        done = std::move(ring[s % window]);
        ring[s % window] = Done{};
        // An error sets stop so no further slice is claimed; slices already being rendered finish
        // but are never emitted.
        written = s + 1;
        if (done.error) stop = true;
      }
      room.notify_all();
      if (done.error) error = done.error;
      else emit(*done.output);
    }
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  room.notify_all();
  for (auto& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace bexo::cli
