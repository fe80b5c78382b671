#include "gsm/HistoryLoad.h"

#include "common/ParallelPieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Records read per run (one system call, under the lock): 200 KB, a fraction of a
// millisecond from the page cache.
constexpr size_t kRecordsPerRead = 1024;

}  // namespace

THistoryLoad::THistoryLoad(TLogState state) : State(state) {}

THistoryLoad::THistoryLoad(TReadAt readAt, size_t first, size_t count)
    : State(TLogState::Present), ReadAt(std::move(readAt)), FirstRecord(first), RecordCount(count) {
  // Pieces end at multiples of kPieceRecords (a whole number of blocks), so that every piece
  // but the first begins at a block of the history it joins.
  for (size_t at = first, end = first + count; at < end;) {
    const size_t stop = std::min(end, (at / kPieceRecords + 1) * kPieceRecords);
    TPiece& piece = *PieceList.emplace_back(std::make_unique<TPiece>());
    piece.First = at;
    piece.Count = stop - at;
    at = stop;
  }
}

THistoryLoad::~THistoryLoad() { Cancel(); }

void THistoryLoad::ReadPiece(TPiece& piece) {
  std::vector<unsigned char> run(kLogRecordSize * std::min(kRecordsPerRead, piece.Count));
  piece.Items.Reserve(piece.Count);
  for (size_t at = 0; at < piece.Count;) {
    if (Cancelled.load()) return;
    const size_t wanted = std::min(kRecordsPerRead, piece.Count - at);
    const long got = ReadAt(run.data(), wanted * kLogRecordSize, (piece.First + at) * uint64_t(kLogRecordSize));
    // The lock stayed busy, or the read failed: the piece ends here.
    if (got < 0) return;
    // Whole records only: a record that cannot be read whole ends the piece.
    const size_t records = static_cast<size_t>(got) / kLogRecordSize;
    for (size_t i = 0; i < records; ++i) piece.Items.AppendRecord(run.data() + i * kLogRecordSize);
    if (records > 0) std::memcpy(piece.Last.data(), run.data() + (records - 1) * kLogRecordSize, kLogRecordSize);
    at += records;
    DoneCount += records;
    // The file ended before the piece did (it shrank since the load was prepared).
    if (records < wanted) return;
  }
  piece.Whole = true;
}

void THistoryLoad::Run() {
  RunPieces(PieceList.size(), [this](size_t piece) { ReadPiece(*PieceList[piece]); });
  Ended = true;
}

void THistoryLoad::Start(std::function<void()> ended) {
  if (Runner.joinable()) return;
  Runner = std::thread([this, ended = std::move(ended)] {
    try {
      RunPieces(PieceList.size(), [this](size_t piece) { ReadPiece(*PieceList[piece]); });
    } catch (...) {
      Failure = std::current_exception();
    }
    Ended = true;
    if (!Cancelled.load() && ended) ended();
  });
}

void THistoryLoad::Cancel() {
  if (!Runner.joinable()) return;
  Cancelled = true;
  Runner.join();
}

size_t THistoryLoad::AppendTo(TSmsHistory& history) {
  if (Runner.joinable()) Runner.join();
  if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
  if (history.Count() != FirstRecord) return 0;
  size_t appended = 0;
  for (const std::unique_ptr<TPiece>& piece : PieceList) {
    const size_t read = piece->Items.Count();
    if (read > 0) Last = piece->Last;
    history.Append(std::move(piece->Items));
    appended += read;
    if (!piece->Whole) break;
  }
  PieceList.clear();
  return appended;
}
