#pragma once
// Work over a long list of files on several threads, with the output still in the list's order.
//
// The list is cut into slices of consecutive files. Each worker thread takes the next slice, renders
// it into texts of its own (what goes to standard output and to standard error), and the calling
// thread hands the finished slices to `emit` strictly in order. Workers stay at most a few slices
// ahead of the slice being written, so memory stays bounded however long the list.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace bexo::cli {

// What one slice of files produced.
struct TSliceOutput {
  std::string out;       // for standard output
  std::string err;       // for standard error
  int firstFailure = 0;  // the first non-zero result of the slice's files
};

// The number of threads a command uses by default: the processors this process may run on, at
// most 8 (beyond that the disk, not the processor, is the limit).
unsigned DefaultJobs();

// Renders the items [0, count) in slices of `sliceSize` on `jobs` threads. `render(worker, first,
// last, output)` renders items [first, last) into `output`; `worker` (0 .. jobs-1) names the calling
// thread, so each thread can keep state of its own (a reader, buffers). `emit` is called on the
// calling thread with each slice's output, in the order of the items. With one job, or a list of one
// slice, everything runs on the calling thread. An exception thrown by `render` stops the work and is
// thrown again from here once every worker has stopped.
void RenderInOrder(size_t count, unsigned jobs, size_t sliceSize,
                   const std::function<void(unsigned worker, size_t first, size_t last, TSliceOutput& output)>& render,
                   const std::function<void(TSliceOutput& output)>& emit);

}  // namespace bexo::cli
