#include "common/ParallelPieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

size_t WorkerCount() { return std::max<size_t>(1, std::thread::hardware_concurrency()); }

void RunPieces(size_t pieces, const std::function<void(size_t piece)>& work, size_t threads) {
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(pieces, 1));
  if (threads == 1) {
    for (size_t piece = 0; piece < pieces; ++piece) work(piece);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failureGuard;
  std::exception_ptr failure;
  auto run = [&] {
    for (size_t piece; (piece = next.fetch_add(1)) < pieces;) {
      try {
        work(piece);
      } catch (...) {
        std::lock_guard lock(failureGuard);
        if (!failure) failure = std::current_exception();
        next = pieces;  // no piece begins after a failure
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running and this one do the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}
