// One long real vector of n = L M points, M = 2H, on a team. Forward:
//
// 1. the L subsequences x[j + L r] become rows, and are transformed into Perm order, H complex
// slots;
// 2. a transposition gives the H x L matrix S, whose row k has bin k of every subsequence;
// 3. twiddles and complex transforms along these rows give T[k][j] = X[k + H j];
// 4. a transposition gives the spectrum in Perm order.
//
// Backward runs the inverse steps in reverse order. If H = L, the transpositions work in place.
#include "dft/compute/copy.h"
#include "dft/plans/engine_spec.h"
#include "dft/plans/scratch.h"
#include "dft/plans/square.h"
#include "dft/plans/twiddles.h"
#include "simd/transpose.h"
#include "support/sweep.h"

namespace qel::dft::plans {
namespace {

/// L: the prime factors are dealt out in rising order, until L would pass 512.
index subsequence_count(index n) {
  constexpr index most = 512;
  index count = 1, length = 2, rest = n / 2;
  for (const index prime : {3, 5})
    if (rest % (prime * prime) == 0) rest /= prime * prime, count *= prime, length *= prime;
  for (index prime = 2; rest > 1; rest /= prime) {
    while (rest % prime != 0) prime = prime * prime > rest ? rest : prime + 1;
    (count >= length || (count > 1 && prime * count > most) ? length : count) *= prime;
  }
  return count;
}

/// row[2l] = rising[l] and row[2l + 1] = conj(falling[n - 1 - l]), for a row of n values.
template <class C>
void interleave_mirrored(index n, const C* rising, const C* falling, C* row) {
  constexpr index lanes = simd::vec<C>::lanes;
  index l = 0;
  for (; 2 * (l + lanes) <= n; l += lanes) {
    const auto [low, high] =
        zip(simd::load(rising + l), conj(reverse(simd::load(falling + n - l - lanes))));
    simd::store(row + 2 * l, low);
    simd::store(row + 2 * l + lanes, high);
  }
  for (index j = 2 * l; j < n; ++j) row[j] = j % 2 ? conj(falling[n - 1 - j / 2]) : rising[j / 2];
}

/// The inverse, which fills the first half of `rising` and the second of `falling`.
template <class C>
void deinterleave_mirrored(index n, const C* row, C* rising, C* falling) {
  constexpr index lanes = simd::vec<C>::lanes;
  index l = 0;
  for (; 2 * (l + lanes) <= n; l += lanes) {
    const auto [even, odd] = unzip(simd::load(row + 2 * l), simd::load(row + 2 * l + lanes));
    simd::store(rising + l, even);
    simd::store(falling + n - l - lanes, conj(reverse(odd)));
  }
  for (index j = 2 * l; j < n; ++j)
    (j % 2 ? falling[n - 1 - j / 2] : rising[j / 2]) = j % 2 ? conj(row[j]) : row[j];
}

/// Step 3. Row k of S gives the bins X[k + M l], which are the even entries of row k of T and,
/// conjugated, the odd entries of row H - k: so these two rows go together. Row 0 of S holds the
/// real bins 0 and H, as its two parts; T[0][0] holds X[0] and X[n / 2] in the same way.
template <class R>
class row_combiner {
  using C = complex<R>;

 public:
  dft_status build(const dft_descriptor& d, index h, index l) {
    h_ = h;
    l_ = l;
    return first_failure({engine_.build(l), twiddles_.build(d, d.length0, h + 1, l)});
  }

  /// Forward from S to T, and backward from T to S. `out` may be `in`.
  dft_status operator()(member me, direction way, const C* in, C* out) const {
    const scratch<C> vectors(2 * l_);
    const scratch<char> engine_work(engine_.work_bytes());
    if (!vectors || !engine_work) return dft_out_of_memory;
    const work_area work{vectors.data(), vectors.data() + l_, engine_work.data()};
    return for_each_item(me.balanced_blocks(h_ / 2 + 1, 1), [&](index k) {
      if (way == direction::forward)
        return k == 0 ? forward_ends(in, out, work) : forward_pair(k, in, out, work);
      return k == 0 ? backward_ends(in, out, work) : backward_pair(k, in, out, work);
    });
  }

 private:
  struct work_area {
    C *a, *b;  ///< For the bins of k and of H - k.
    char* engine;
  };

  dft_status transform_both(direction way, work_area w) const {
    return first_failure({engine_(way, w.a, w.a, w.engine), engine_(way, w.b, w.b, w.engine)});
  }

  /// Where X[n / 2] lies among the bins of 0 and H.
  C& middle_bin(work_area w) const { return (l_ % 2 ? w.b : w.a)[l_ / 2]; }

  dft_status forward_pair(index k, const C* s, C* t, work_area w) const {
    twiddles_.apply(direction::forward, k, s + k * l_, w.a);
    twiddles_.apply(direction::forward, h_ - k, s + (h_ - k) * l_, w.b);
    const dft_status status = transform_both(direction::forward, w);
    interleave_mirrored(l_, w.a, w.b, t + k * l_);
    interleave_mirrored(l_, w.b, w.a, t + (h_ - k) * l_);
    return status;
  }

  dft_status backward_pair(index k, const C* t, C* s, work_area w) const {
    deinterleave_mirrored(l_, t + k * l_, w.a, w.b);
    deinterleave_mirrored(l_, t + (h_ - k) * l_, w.b, w.a);
    const dft_status status = transform_both(direction::backward, w);
    twiddles_.apply(direction::backward, k, w.a, s + k * l_);
    twiddles_.apply(direction::backward, h_ - k, w.b, s + (h_ - k) * l_);
    return status;
  }

  dft_status forward_ends(const C* s, C* t, work_area w) const {
    for (index j = 0; j < l_; ++j) w.a[j] = {s[j].re, 0}, w.b[j] = {s[j].im, 0};
    twiddles_.apply(direction::forward, h_, w.b, w.b);
    const dft_status status = transform_both(direction::forward, w);
    interleave_mirrored(l_, w.a, w.b, t);
    t[0].im = middle_bin(w).re;
    return status;
  }

  dft_status backward_ends(const C* t, C* s, work_area w) const {
    deinterleave_mirrored(l_, t, w.a, w.b);
    for (index j = 1; 2 * j < l_; ++j) w.a[l_ - j] = conj(w.a[j]);
    for (index j = 0; j < l_ / 2; ++j) w.b[j] = conj(w.b[l_ - 1 - j]);
    middle_bin(w) = {std::exchange(w.a[0].im, 0), 0};
    const dft_status status = transform_both(direction::backward, w);
    twiddles_.apply(direction::backward, h_, w.b, w.b);
    for (index j = 0; j < l_; ++j) s[j] = {w.a[j].re, w.b[j].re};
    return status;
  }

  index h_, l_;
  engine_spec<R> engine_;
  matrix_twiddles<R> twiddles_;
};

/// The products are formed in double precision.
template <class R>
dft_status scale_reals(const dft_descriptor& d, double factor, R* x, index count) {
  if (factor == 1) return dft_ok;
  return run(d.env->parallel_run_a, d.thread_count, [=](member me) {
    const range own = me.balanced_blocks(count, 1);
    const simd::vec<double> by(factor);
    sweep<R>(own.begin, own.end, [=](index i, auto lanes) QEL_LAMBDA {
      const auto v = simd::load(x + i, lanes);
      if constexpr (is_single<R>)
        simd::store(x + i, narrow(by * simd::widen<0>(v), by * simd::widen<1>(v)), lanes);
      else
        simd::store(x + i, by * v, lanes);
    });
    return dft_ok;
  });
}

template <class R>
class large_real_plan {
  using C = complex<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    return d.packed_format != dft_pack_format && is_one_vector(d) && d.length0 % 2 == 0 &&
           d.length0 >= 16'384 && (d.thread_count >= 2 || exceeds_engine<R>(d.length0));
  }

  dft_status build(dft_descriptor& d) {
    l_ = subsequence_count(d.length0);
    h_ = d.length0 / l_ / 2;
    unpacked_ = has_unpacked_spectrum(d);
    return one_after_another([&] { return rows_.build(2 * h_); },
                             [&] { return combine_.build(d, h_, l_); });
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    const work_buffer<C> buffer(h_ * l_);
    if (!buffer) return dft_out_of_memory;
    C* rows = is_square() && in != as_reals(out) ? out : buffer.data();
    C *s = is_square() ? rows : out, *t = is_square() ? out : rows;
    const auto transform = [&](member me) {
      return in_stages(
          me, [&] { return forward_rows(own_rows(me), in, as_reals(rows)); },
          [&] { rows_to_columns(me, rows, s); },
          [&] { return combine_(me, direction::forward, s, t); },
          [&] { columns_to_rows(me, t, out); });
    };
    return one_after_another([&] { return run(d.env->parallel_run_c, d.thread_count, transform); },
                             [&] {
                               if (unpacked_) out[h_ * l_] = {std::exchange(out[0].im, 0), 0};
                               return scale_reals(d, d.forward_scale, as_reals(out),
                                                  d.length0 + unpacked_);
                             });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    const work_buffer<C> buffer(h_ * l_);
    if (!buffer) return dft_out_of_memory;
    const bool square = is_square() && as_reals(in) == out;
    C* rows = buffer.data();
    C *t = square ? as_complex(out) : rows, *s = square ? rows : as_complex(out);
    const auto transform = [&](member me) {
      return in_stages(
          me,
          [&] {
            rows_to_columns(me, in, t);
            if (unpacked_ && me.rank == 0) t[0].im = in[h_ * l_].re;
          },
          [&] { return combine_(me, direction::backward, t, s); },
          [&] { columns_to_rows(me, s, rows); },
          [&] { return backward_rows(own_rows(me), as_reals(rows), out); });
    };
    return one_after_another([&] { return run(d.env->parallel_run_c, d.thread_count, transform); },
                             [&] { return scale_reals(d, d.backward_scale, out, d.length0); });
  }

 private:
  bool is_square() const { return h_ == l_ && l_ % bundle_size<R> == 0; }
  range own_rows(member me) const { return me.balanced_blocks(l_, 1); }

  /// From L x H to H x L. Member 0 writes the first element.
  void rows_to_columns(member me, const C* from, C* to) const {
    if (from == to) return transpose_square(me, l_, to, l_);
    const range own = own_rows(me);
    scatter_strided(h_, own.size(), from + own.begin * h_, h_, to + own.begin, l_, 1);
  }

  void columns_to_rows(member me, const C* from, C* to) const {
    if (from == to) return transpose_square(me, l_, to, l_);
    const range own = own_rows(me);
    gather_strided(h_, own.size(), to + own.begin * h_, h_, from + own.begin, l_, 1);
  }

  dft_status forward_rows(range own, const R* in, R* rows) const {
    gather_strided(2 * h_, own.size(), rows + own.begin * 2 * h_, 2 * h_, in + own.begin, l_, 1);
    return transform_rows(direction::forward, own, rows);
  }

  dft_status backward_rows(range own, R* rows, R* out) const {
    const dft_status status = transform_rows(direction::backward, own, rows);
    scatter_strided(2 * h_, own.size(), rows + own.begin * 2 * h_, 2 * h_, out + own.begin, l_, 1);
    return status;
  }

  dft_status transform_rows(direction way, range own, R* rows) const {
    const scratch<char> work(rows_.work_bytes());
    if (!work) return dft_out_of_memory;
    return for_each_item(own, [&](index j) {
      R* row = rows + j * 2 * h_;
      return rows_(way, row, row, work.data());
    });
  }

  index h_, l_;
  bool unpacked_;
  engine_spec<R, prim::form::real> rows_;
  row_combiner<R> combine_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::large_1d = candidate_of<T, large_real_plan<T>>;
template const dft_plan_candidate candidates<float>::large_1d;
template const dft_plan_candidate candidates<double>::large_1d;

}  // namespace qel::dft::plans
