#pragma once
// Work cut into numbered pieces and run on the machine's cores: the pieces go out in order to
// a few threads, the calling one among them, and the call returns once every piece has run.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// The threads worth running at once: the machine's cores, at least 1.
size_t WorkerCount();

// Runs work(piece) once for every piece in [0, pieces) on up to `threads` threads, the calling
// thread among them (a single piece, or a single thread, runs on the calling thread alone), and
// returns when every piece has run. The first exception that a piece throws stops the hand-out
// of the pieces not yet begun and is thrown again here, once every thread has ended.
void RunPieces(size_t pieces, const std::function<void(size_t piece)>& work, size_t threads = WorkerCount());

// Sorts [first, last) by `less` on the machine's cores: runs of it are sorted side by side,
// then merged pairwise, side by side, until one run is left. A short range is sorted on the
// calling thread alone.
template <typename TIter, typename TLess>
void ParallelSort(TIter first, TIter last, TLess less) {
  // Below this many elements a sort takes a few milliseconds: not worth the threads.
  constexpr size_t kParallelSortMin = 1 << 16;
  const size_t count = static_cast<size_t>(last - first);
  const size_t runs = std::min(WorkerCount(), count / (kParallelSortMin / 4));
  if (count < kParallelSortMin || runs < 2) {
    std::sort(first, last, less);
    return;
  }
  std::vector<size_t> bounds;
  for (size_t i = 0; i <= runs; ++i) bounds.push_back(count * i / runs);
  // A run already in order (a log appended in time order, sorted by date) is left as it is.
  RunPieces(runs, [&](size_t run) {
    if (!std::is_sorted(first + bounds[run], first + bounds[run + 1], less))
      std::sort(first + bounds[run], first + bounds[run + 1], less);
  });
  while (bounds.size() > 2) {
    const size_t pairs = (bounds.size() - 1) / 2;
    RunPieces(pairs, [&](size_t pair) {
      // Only the part where the two runs overlap needs merging: runs of a range that was close
      // to its order overlap little.
      const TIter middle = first + bounds[2 * pair + 1];
      const TIter from = std::upper_bound(first + bounds[2 * pair], middle, *middle, less);
      const TIter to = std::lower_bound(middle, first + bounds[2 * pair + 2], *(middle - 1), less);
      std::inplace_merge(from, middle, to, less);
    });
    std::vector<size_t> merged;
    for (size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
    if (merged.back() != bounds.back()) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}
