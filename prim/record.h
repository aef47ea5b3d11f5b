// What the two kinds of record share: the kind word, the scaling, and the frame of every call.
#pragma once

#include <array>
#include <bit>
#include <cmath>

#include "prim/memory.h"
#include "prim/vectors.h"
#include "support/dispatch.h"

#define QEL_INSTANCE(...) template decltype(__VA_ARGS__) __VA_ARGS__

/// Instantiates a function template of <R>.
#define QEL_BOTH_PRECISIONS(name) \
  QEL_INSTANCE(name<float>);      \
  QEL_INSTANCE(name<double>)

/// Instantiates a function template of <R, Src, Dst> for interleaved and for split arrays.
#define QEL_BOTH_LAYOUTS(name)                                 \
  QEL_INSTANCE(name<float, const cfloat*, cfloat*>);           \
  QEL_INSTANCE(name<double, const cdouble*, cdouble*>);        \
  QEL_INSTANCE(name<float, split<const float>, split<float>>); \
  QEL_INSTANCE(name<double, split<const double>, split<double>>)

namespace qel::prim {

/// The complex values in a vector.
template <class R>
inline constexpr int lanes = interleaved<R>::lanes;

/// The largest power of two, as an exponent. Other lengths stay below it.
template <class R>
inline constexpr int max_order = is_single<R> ? 27 : 26;

constexpr int log2_of(index power_of_two) { return std::countr_zero(std::uint64_t(power_of_two)); }

/// One thing for each direction.
template <class T>
struct by_direction {
  T forward, backward;

  constexpr const T& operator[](direction way) const {
    return way == direction::forward ? forward : backward;
  }
};

/// Calls `body(constant<way>{})`.
template <class Body>
QEL_INLINE void with_direction(direction way, Body body) {
  dispatch<direction::forward, direction::backward>(way, body);
}

constexpr bool is_valid(scale_flag flag) {
  return flag == scale_flag::none || flag == scale_flag::forward || flag == scale_flag::backward ||
         flag == scale_flag::both;
}

template <class R>
struct scaling {
  by_direction<bool> applies{};
  R factor = 0;

  static scaling of(scale_flag flag, index n) {
    if (flag == scale_flag::none) return {};
    if (flag == scale_flag::both) return {{true, true}, R(1 / std::sqrt(double(n)))};
    return {{flag == scale_flag::forward, flag == scale_flag::backward}, 1 / R(n)};
  }

  template <class T>
  void apply(direction way, T* x, index count) const {
    if (applies[way]) scale(factor, x, count);
  }
  void apply(direction way, split<R> x, index count) const {
    apply(way, x.re, count);
    apply(way, x.im, count);
  }
};

template <class R>
struct record_header {
  std::int32_t kind = 0;
  std::int32_t length = 0;
  scaling<R> scale;
  std::int32_t hint = 0;       ///< Kept, and never read.
  std::int32_t work_size = 0;  ///< In bytes.

  void describe(std::int32_t kind_word, std::int32_t n, scale_flag flag, std::int32_t given_hint) {
    *this = {kind_word, n, scaling<R>::of(flag, n), given_hint};
  }
};

template <class Record>
status check_record(const Record* spec, form data) {
  if (!spec) return status::null_pointer;
  return spec->kind == Record::kind_of(data) ? status::ok : status::wrong_kind;
}

template <class Record>
status free_record(Record* spec, form data) {
  if (const status s = check_record(spec, data); s != status::ok) return s;
  // So that a stale pointer is likely to be refused. A plain store here would be optimised away.
  static_cast<volatile std::int32_t&>(spec->kind) = 0;
  record_deleter{}(spec);
  return status::ok;
}

/// Hands a finished record to the caller of an init.
template <class Record>
status publish(status built, owned<Record>& spec, Record** result) {
  if (built == status::ok) *result = spec.release();
  return built;
}

// Interleaved and split arrays under the same names, so that one driver serves both.

constexpr bool is_null(const void* x) { return !x; }
template <class R>
constexpr bool is_null(split<R> x) {
  return !x.re || !x.im;
}

template <class T>
constexpr T* advanced(T* x, index count) {
  return x + count;
}
template <class R>
constexpr split<R> advanced(split<R> x, index count) {
  return {x.re + count, x.im + count};
}

/// The frame of a transform: the checks, and then `body(work)`.
template <template <class> class Record, class R, class Body>
QEL_INLINE status run_checked(const Record<R>* spec, form data, auto src, auto dst, void* work,
                              Body body) {
  if (const status s = check_record(spec, data); s != status::ok) return s;
  if (is_null(src) || is_null(dst)) return status::null_pointer;
  return with_work<R>(work, spec->work_size, body);
}

}  // namespace qel::prim
