// Work spread over threads: every piece runs once whatever the threads, a failing piece stops
// the hand-out and its exception reaches the caller, and the parallel sort gives the order a
// plain sort gives for inputs of every shape around the size where it starts to use threads.

#include "common/ParallelPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

TEST(ParallelPieces, EveryPieceRunsOnceWhateverTheThreads) {
  struct Case {
    size_t Pieces;
    size_t Threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {3, 1}, {5, 8}, {100, 3}, {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pieces);
    SCOPED_TRACE(c.Threads);
    std::vector<std::atomic<int>> runs(c.Pieces);
    RunPieces(c.Pieces, [&runs](size_t piece) { ++runs[piece]; }, c.Threads);
    for (size_t piece = 0; piece < c.Pieces; ++piece) EXPECT_EQ(runs[piece].load(), 1) << piece;
  }
}

TEST(ParallelPieces, AFailingPieceStopsTheHandOutAndItsExceptionReachesTheCaller) {
  for (size_t threads : {size_t(1), size_t(4)}) {
    SCOPED_TRACE(threads);
    std::atomic<int> begun{0};
    EXPECT_THROW(RunPieces(
                     10000,
                     [&begun](size_t piece) {
                       ++begun;
                       if (piece == 10) throw std::runtime_error("piece 10");
                     },
                     threads),
                 std::runtime_error);
    // On one thread no piece begins after the failing one.
    if (threads == 1) {
      EXPECT_EQ(begun.load(), 11);
    }
  }
}

TEST(ParallelPieces, ParallelSortGivesThePlainSortsOrder) {
  enum class TShape { Random, Sorted, Reversed, FewValues, SortedWithASwap };
  struct Case {
    TShape Shape;
    size_t Size;
  };
  const Case cases[] = {
      {TShape::Random, 0},          {TShape::Random, 1},         {TShape::Random, 65535},
      {TShape::Random, 65536},      {TShape::Random, 200003},    {TShape::Sorted, 200003},
      {TShape::Reversed, 200003},   {TShape::FewValues, 200003}, {TShape::SortedWithASwap, 200003},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Shape));
    SCOPED_TRACE(c.Size);
    // A key and its place, so that the order is strict and a lost or doubled element shows.
    std::vector<std::pair<uint32_t, uint32_t>> values(c.Size);
    for (size_t i = 0; i < c.Size; ++i) {
      uint32_t key = static_cast<uint32_t>(random());
      if (c.Shape == TShape::Sorted || c.Shape == TShape::SortedWithASwap) key = static_cast<uint32_t>(i);
      if (c.Shape == TShape::Reversed) key = static_cast<uint32_t>(c.Size - i);
      if (c.Shape == TShape::FewValues) key %= 3;
      values[i] = {key, static_cast<uint32_t>(i)};
    }
    if (c.Shape == TShape::SortedWithASwap) std::swap(values[10], values[c.Size - 10]);
    std::vector<std::pair<uint32_t, uint32_t>> expected = values;
    std::sort(expected.begin(), expected.end(), std::greater<>());
    ParallelSort(values.begin(), values.end(), std::greater<>());
    EXPECT_TRUE(values == expected);
  }
}

}  // namespace
