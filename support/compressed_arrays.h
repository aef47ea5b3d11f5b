// The memory of sparse handles.
#pragma once

#include <optional>

#include "support/buffer.h"

namespace qel {

/// For a handle, its records and its arrays.
template <class T>
heap_buffer<T> handle_memory(index count = 1) {
  return heap_buffer<T>(count, 128);
}

/// The arrays of a CSR, CSC or BSR matrix with one pointer array, until a handle takes them over.
template <class T, class I>
struct compressed_arrays {
  heap_buffer<I> starts, indices;
  heap_buffer<T> values;

  /// A pattern has no `value_count`.
  [[nodiscard]] bool allocate(index lines, index entries, std::optional<index> value_count) {
    return (starts = handle_memory<I>(lines + 1)) && (indices = handle_memory<I>(entries)) &&
           (!value_count || (values = handle_memory<T>(*value_count)));
  }

  /// Gives up the arrays, once somebody else holds their addresses.
  void disown() {
    (void)starts.release();
    (void)indices.release();
    (void)values.release();
  }
};

}  // namespace qel
