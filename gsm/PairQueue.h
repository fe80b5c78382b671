#pragma once
// A guarded queue, head first, that any thread may reach at any moment. The monitor keeps two:
// the messages to send, (phone, text) pairs, and the stored messages still to be read, in the
// order their notices came, each once and a bounded number of them (the send thread fills that
// one while it holds the port; the main thread drains it after the thread ended).

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

template <class TItem>
class TGuardedQueue {
 public:
  void Add(TItem item) {
    std::lock_guard<std::mutex> lock(Mutex);
    Entries.push_back(std::move(item));
  }
  // Adds `item` to a queue of at most `bound` entries in which each item stands once: an item
  // queued already adds nothing (true), and one that would pass the bound empties the queue
  // (false): the caller then makes up for what it held.
  bool AddOnce(TItem item, size_t bound) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (std::find(Entries.begin(), Entries.end(), item) != Entries.end()) return true;
    if (Entries.size() >= bound) {
      Entries.clear();
      return false;
    }
    Entries.push_back(std::move(item));
    return true;
  }
  // The head entry; false when the queue is empty.
  bool Front(TItem& item) const {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Entries.empty()) return false;
    item = Entries.front();
    return true;
  }
  void DropFront() {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Entries.empty()) Entries.pop_front();
  }
  std::vector<TItem> Items() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return {Entries.begin(), Entries.end()};
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Entries.size();
  }
  // Takes every entry but the first `keep` out of the queue, head first.
  std::vector<TItem> TakeAfter(size_t keep) {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<TItem> taken;
    if (Entries.size() <= keep) return taken;
    const auto first = Entries.begin() + static_cast<std::ptrdiff_t>(keep);
    taken.assign(std::make_move_iterator(first), std::make_move_iterator(Entries.end()));
    Entries.erase(first, Entries.end());
    return taken;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex);
    Entries.clear();
  }

 private:
  mutable std::mutex Mutex;
  std::deque<TItem> Entries;
};

class TPairQueue : public TGuardedQueue<std::pair<std::string, std::string>> {
 public:
  using TPair = std::pair<std::string, std::string>;

  void Add(std::string first, std::string second) {
    TGuardedQueue::Add(TPair(std::move(first), std::move(second)));
  }
};

using TSendQueue = TPairQueue;  // (phone, text)
