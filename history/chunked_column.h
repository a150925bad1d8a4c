#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavro {

// A growing column of values kept in fixed-size chunks: appending never moves what is already
// stored, so an append costs the same at the first sample and at the millionth (no doubling
// copy), and no more than one partly filled chunk is ever held in reserve.
template <typename T>
class ChunkedColumn {
 public:
  using value_type = T;
  static constexpr size_t kChunkBits = 12;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  void PushBack(T value) {
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunkSize);
    }
    chunks_.back().push_back(value);
    ++size_;
  }

  T operator[](size_t index) const {
    return chunks_[index >> kChunkBits][index & (kChunkSize - 1)];
  }
  T back() const { return chunks_.back().back(); }

  // Calls f(values, count, first_index) for [from, to) one contiguous piece at a time, for
  // loops that should not pay the chunk look-up on every value. Stops early when f returns false.
  template <typename F>
  void ForEachSpan(size_t from, size_t to, F f) const {
    while (from < to) {
      const size_t offset = from & (kChunkSize - 1);
      const size_t count = std::min(to - from, kChunkSize - offset);
      if (!f(chunks_[from >> kChunkBits].data() + offset, count, from)) return;
      from += count;
    }
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Bytes held on the heap, reserve included.
  size_t MemoryBytes() const {
    size_t bytes = chunks_.capacity() * sizeof(std::vector<T>);
    for (const auto& chunk : chunks_) bytes += chunk.capacity() * sizeof(T);
    return bytes;
  }

 private:
  std::vector<std::vector<T>> chunks_;
  size_t size_ = 0;
};

}  // namespace tavro
