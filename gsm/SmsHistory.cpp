/*
 * Keeps log records in blocks of kBlockItems fixed-size items, each block with its own malloc'd
 * text store that items address by offset. AppendRecord turns a raw record into an item, parsing
 * received ones for their row fields, and AppendItem copies its text into the last block, which
 * OpenBlock replaces when full. Reserve sets Announced, which sizes each new block's items and
 * text room; a block that fills up has its text store trimmed to what it uses. Entry rebuilds a
 * full entry, parsing a received record's reply again.
 */
#include "gsm/SmsHistory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

void TSmsHistory::TFreeTexts::operator()(char* texts) const { std::free(texts); }

TSmsHistory::TSmsHistory() = default;
TSmsHistory::~TSmsHistory() = default;

std::string_view TSmsHistory::Phone(size_t index) const {
  const THistoryItem& item = Item(index);
  // A damaged phone field may hold no zero byte; strnlen then stops at the array's end.
  return std::string_view(item.Phone.data(), strnlen(item.Phone.data(), item.Phone.size()));
}

std::string_view TSmsHistory::Text(size_t index) const {
  const THistoryItem& item = Item(index);
  return std::string_view(Blocks[index / kBlockItems]->Texts.get() + item.TextAt, item.TextLength);
}

std::unique_ptr<TLogEntry> TSmsHistory::Entry(size_t index) const {
  const THistoryItem& item = Item(index);
  auto entry = std::make_unique<TLogEntry>();
  entry->Direction = item.Direction;
  entry->Read = item.Read;
  entry->Accepted = item.Accepted;
  entry->Time = item.Time;
  entry->Phone = std::string(Phone(index));
  entry->Text = std::string(Text(index));
  if (entry->Direction == 0) entry->Reply = ParseLoggedSms(*entry);
  return entry;
}

namespace {

// Moves a text store to a size of `room` bytes (texts are found by offset, so they may move).
template <typename TTexts>
void ResizeTexts(TTexts& texts, size_t room) {
  // Asking for at least one byte keeps a trim of an empty store from a zero-size realloc, which
  // may answer null and would throw.
  char* moved = static_cast<char*>(std::realloc(texts.get(), std::max<size_t>(room, 1)));
  if (!moved) throw std::bad_alloc();
  (void)texts.release();
  texts.reset(moved);
}

}  // namespace

void TSmsHistory::RoomForText(TBlock& block, size_t length) {
  if (block.TextsUsed + length <= block.TextsRoom) return;
  // Doubling, capped at the most a full block can use: with 1000 bytes of room, 990 used and 20
  // wanted, the room becomes 2000.
  block.TextsRoom = std::min(kBlockItems * kLogTextSize, std::max(2 * block.TextsRoom, block.TextsUsed + length));
  ResizeTexts(block.Texts, block.TextsRoom);
}

TSmsHistory::TBlock& TSmsHistory::OpenBlock() {
  if (ItemCount % kBlockItems == 0) {
    // The block before is full: its text store gives back the room its texts did not take.
    if (!Blocks.empty()) TrimTexts(*Blocks.back());
    auto block = std::make_unique<TBlock>();
    // Only the records Reserve announced and not yet stored are expected: with 5000 announced and
    // 4096 stored, 904; without Reserve, 1.
    const size_t expected = std::clamp<size_t>(Announced > ItemCount ? Announced - ItemCount : 1, 1, kBlockItems);
    block->Items.reserve(expected);
    // Room for the longest texts: untouched room costs no memory until a text is written.
    block->TextsRoom = expected * kLogTextSize;
    ResizeTexts(block->Texts, block->TextsRoom);
    Blocks.push_back(std::move(block));
  }
  return *Blocks.back();
}

void TSmsHistory::TrimTexts(TBlock& block) {
  if (block.TextsRoom == block.TextsUsed) return;
  ResizeTexts(block.Texts, block.TextsUsed);
  block.TextsRoom = block.TextsUsed;
}

void TSmsHistory::AppendItem(const THistoryItem& item, std::string_view text) {
  TBlock& block = OpenBlock();
  THistoryItem stored = item;
  stored.TextAt = static_cast<uint32_t>(block.TextsUsed);
  // Longer texts are cut to kLogTextSize.
  stored.TextLength = static_cast<uint8_t>(std::min(text.size(), kLogTextSize));
  RoomForText(block, stored.TextLength);
  std::memcpy(block.Texts.get() + block.TextsUsed, text.data(), stored.TextLength);
  block.TextsUsed += stored.TextLength;
  block.Items.push_back(stored);
  ++ItemCount;
}

void TSmsHistory::AppendRecord(const unsigned char* bytes) {
  const TLogRecordView record = ViewLogRecord(bytes);
  THistoryItem item;
  item.Time = record.Time;
  item.Direction = record.Direction;
  item.Read = record.Read != 0;
  item.Accepted = record.Accepted != 0;
  std::memcpy(item.Phone.data(), record.Phone.data(), std::min(record.Phone.size(), item.Phone.size()));
  if (item.Direction == 0) {
    TSmsInfo reply;
    ParseLoggedSms(reply, record.Phone, record.Time, record.Text);
    item.Kind = reply.Kind;
    item.DeviceNumber = reply.DeviceNumber;
    item.ReplyTime = reply.Time;
  }
  AppendItem(item, record.Text);
}

void TSmsHistory::Append(TSmsHistory&& tail) {
  if (tail.Empty()) return;
  // Moving blocks whole keeps every index mapping to Blocks[index / kBlockItems].
  if (ItemCount % kBlockItems == 0) {
    // Block for block: the tail's blocks begin where a block of this history would, and all
    // of them but its last are full.
    if (!Blocks.empty()) TrimTexts(*Blocks.back());
    for (std::unique_ptr<TBlock>& block : tail.Blocks) {
      // The tail's last block is left untrimmed when partial, since appends continue in it.
      if (block->Items.size() == kBlockItems) TrimTexts(*block);
      Blocks.push_back(std::move(block));
    }
    ItemCount += tail.ItemCount;
    Announced = std::max(Announced, ItemCount);
  } else {
    Reserve(ItemCount + tail.ItemCount);
    for (size_t i = 0; i < tail.ItemCount; ++i) AppendItem(tail.Item(i), tail.Text(i));
  }
  // Clear also drops the moved-from null block pointers left in the tail.
  tail.Clear();
}

void TSmsHistory::Reserve(size_t count) {
  Announced = std::max(Announced, count);
  Blocks.reserve((count + kBlockItems - 1) / kBlockItems);
}

void TSmsHistory::Clear() {
  Blocks.clear();
  ItemCount = 0;
  Announced = 0;
  // An unset mark makes the next load read the log anew.
  Mark = THistoryMark();
}
