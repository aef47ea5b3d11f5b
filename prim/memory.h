// The engine's memory: tables, records and work buffers, all on 64-byte boundaries.
#pragma once

#include <memory>

#include "prim/prim.h"
#include "qel/core/transform_memory.h"
#include "simd/vec.h"
#include "support/buffer.h"

namespace qel::prim {

/// What a work buffer needs beyond its contents, to be moved up to a boundary.
inline constexpr index alignment_slack = simd::vector_bytes;

inline void* allocate(std::size_t bytes, std::int32_t /*alignment*/) {
  return bytes == 0 ? nullptr : qel_dft_ovrMalloc(bytes);
}

template <class T>
using block = buffer<T, allocate, qel_dft_ovrFree>;

/// Gives `table` room for `count` elements; false if that is refused.
template <class T>
[[nodiscard]] bool reserve(block<T>& table, index count) {
  return bool(table = block<T>(count));
}

struct record_deleter {
  template <class Record>
  void operator()(Record* record) const {
    std::destroy_at(record);
    qel_dft_ovrFree(record);
  }
};

template <class Record>
using owned = std::unique_ptr<Record, record_deleter>;

/// A zeroed record, or null.
template <class Record>
owned<Record> make_record() {
  Record* place = block<Record>(1).release();
  return owned<Record>(place ? std::construct_at(place) : nullptr);
}

inline bool is_aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % simd::vector_bytes == 0;
}

/// Calls `body(area)` with the caller's buffer from its first boundary on, or with one of its own.
template <class R, class Body>
QEL_INLINE status with_work(void* given, index bytes, Body body) {
  block<char> own;
  if (!given && bytes > 0) {
    if (!reserve(own, bytes)) return status::out_of_memory;
    given = own.data();
  }
  const auto lead = -reinterpret_cast<std::uintptr_t>(given) % simd::vector_bytes;
  body(reinterpret_cast<complex<R>*>(static_cast<char*>(given) + lead));
  return status::ok;
}

}  // namespace qel::prim
