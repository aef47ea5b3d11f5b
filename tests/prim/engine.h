// Every kind of record behind one interface, with its data as a flat array of reals. Split data has
// its real parts in the first half.
#pragma once

#include <ostream>

#include "prim/prim.h"
#include "tests/support/check.h"

namespace qel::test {

using prim::direction, prim::form, prim::scale_flag, prim::status;

// Decides which of the engine's two record pointers is used, and whether a size reaches the init
// as a length or as an order.
enum class family { any_length, power_of_two };

struct record_kind {
  family home;
  form data;

  bool operator==(const record_kind&) const = default;
  friend std::ostream& operator<<(std::ostream& out, record_kind kind) {
    return out << "family " << int(kind.home) << ", form " << int(kind.data);
  }
};

inline constexpr record_kind complex_dft{family::any_length, form::interleaved};
inline constexpr record_kind split_dft{family::any_length, form::split};
inline constexpr record_kind real_dft{family::any_length, form::real};
inline constexpr record_kind scrambled_dft{family::any_length, form::scrambled};
inline constexpr record_kind complex_fft{family::power_of_two, form::interleaved};
inline constexpr record_kind split_fft{family::power_of_two, form::split};
inline constexpr record_kind real_fft{family::power_of_two, form::real};
inline constexpr record_kind all_kinds[] = {complex_dft, split_dft, real_dft, scrambled_dft,
                                            complex_fft, split_fft, real_fft};

template <class R>
struct engine {
  // The members must keep this order. The init behind `built` reads `kind` and writes through
  // `&dft` or `&fft`, so if `built` came first, the null initialisers would run later and wipe the
  // new pointer.
  record_kind kind;
  index length;
  prim::dft_spec<R>* dft = nullptr;
  prim::fft_spec<R>* fft = nullptr;
  status built;

  // A failed init does not throw: its status stays in `built` for the test to read. Power-of-two
  // records take the exponent, so n = 128 is passed as order 7.
  engine(record_kind of_kind, index n, scale_flag flag = scale_flag::none)
      : kind(of_kind),
        length(n),
        built(any_length() ? dft_spec_init(&dft, kind.data, n, flag)
                           : fft_spec_init(&fft, kind.data, std::countr_zero(unsigned(n)), flag)) {}
  engine(const engine&) = delete;
  ~engine() { free(kind.data); }

  bool any_length() const { return kind.home == family::any_length; }
  // Length 5 takes 5 reals as real data and 10 in the other forms.
  index reals() const { return kind.data == form::real ? length : 2 * length; }

  status free(form as) { return any_length() ? dft_spec_free(dft, as) : fft_spec_free(fft, as); }

  // `as` may differ from the record's own form, which lets a test ask through the wrong entry.
  status query(form as, std::int32_t* bytes) const {
    return any_length() ? dft_get_bufsize(dft, as, bytes) : fft_get_bufsize(fft, as, bytes);
  }
  index work_bytes() const {
    // Stays -1 if the query writes nothing, so a failed query does not look like a size of 0.
    std::int32_t bytes = -1;
    query(kind.data, &bytes);
    return bytes;
  }

  /// Through the entry of the form `as`. Real spectra are in Perm order.
  status run(form as, direction way, const R* src, R* dst, void* work) const {
    // The branch follows `as`, not `kind`. Within it the non-null pointer picks the family, so an
    // unbuilt engine hands on a null record.
    if (as == form::real) {
      if (way == direction::forward)
        return dft ? dft_fwd_perm(src, dst, dft, work) : fft_fwd_perm(src, dst, fft, work);
      return dft ? dft_bwd_perm(src, dst, dft, work) : fft_bwd_perm(src, dst, fft, work);
    }
    if (as == form::split) {
      // Null stays null in both parts; adding the length to it would hide the missing data from
      // the entry's check.
      const prim::split<const R> from{src, src ? src + length : nullptr};
      const prim::split<R> to{dst, dst ? dst + length : nullptr};
      return dft ? split_dft_transform(way, from, to, dft, work)
                 : split_fft_transform(way, from, to, fft, work);
    }
    const auto* from = reinterpret_cast<const complex<R>*>(src);
    auto* to = reinterpret_cast<complex<R>*>(dst);
    if (as == form::scrambled) return dft_scr_transform(way, from, to, dft, work);
    return dft ? dft_transform(way, from, to, dft, work) : fft_transform(way, from, to, fft, work);
  }

  /// Out of place, with the engine's own work buffer.
  guarded_array<R> transformed(direction way, const guarded_array<R>& x) const {
    guarded_array<R> y(reals(), poison<R>, guard::before);
    EXPECT_EQ(run(kind.data, way, x.data(), y.data(), nullptr), status::ok);
    return y;
  }
};

}  // namespace qel::test
