/*
 * Computes a long complex transform as many short ones. set_up picks n1 and n2 and stores in the
 * node a record with the chirp table, the inner descriptors and perhaps a buffer; it must succeed
 * before any other step. transform then has columns do and twiddle n2 vectors of length n1, and
 * rows do and scale n1 vectors of length n2. The mode of the record decides where the data waits
 * in between: in a work array or in the output. Calls share the record, so a busy flag under a
 * lock guards its buffer.
 */
#include "dft/compute/four_step.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "arith/complex.h"
#include "dft/descriptor/descriptor.h"
#include "qel/trans.h"
#include "support/sweep.h"

namespace qel::dft {

index balanced_factor(index n) {
  index root = index(std::sqrt(double(n)));
  while (root <= (n - 1) / root) ++root;  // root * root < n, which can overflow

  std::array<index, 64> primes;
  int count = 0;
  for (index divisor = 2; divisor <= n / divisor; divisor += divisor == 2 ? 1 : 2)
    for (; n % divisor == 0; n /= divisor) primes[count++] = divisor;
  if (n > 1) primes[count++] = n;

  // The primes are taken from the largest down. For n = 60 root is 8, and 5, 3, 2, 2 give capped =
  // 5 and other = 12, so the result is near the root but not always the nearest divisor.
  index capped = 1, other = 1;
  while (count > 0) {
    const index prime = primes[--count];
    (capped <= other && capped * prime <= root ? capped : other) *= prime;
  }
  return std::min(capped, other);
}

namespace {

/// The entries of the chirp table before t = 0: enough for a vector that is read downwards.
template <class R>
constexpr index mirrored = simd::vec<complex<R>>::lanes;

template <class R>
complex<R>* make_chirp_table(index n1, index n2) {
  heap_buffer<complex<R>> table(mirrored<R> + n1 + n2);
  const index period = 4 * n1 * n2;
  const double step = 2 * std::numbers::pi / double(period);
  for (index t = -mirrored<R>; table && t < n1 + n2; ++t) {
    // The square is reduced as an integer, which keeps the angle below one turn and exact until
    // the division. For n1 = 2 and n2 = 8 the period is 64, and t = 9 gives 81 % 64 = 17.
    const double angle = step * double(t * t % period);
    table[mirrored<R> + t] = {R(std::cos(angle)), R(-std::sin(angle))};
  }
  return table.release();
}

/// column[k] *= T[q + k] conj(T[|q - k|]), or backward its conjugate.
template <class R>
void twiddle(const dft_4step_record& record, direction way, index q, complex<R>* column) {
  using T = complex<R>;
  const T* chirp = static_cast<const T*>(record.chirp_table) + mirrored<R>;
  sweep<T>(0, record.short_length, [=](index k, auto lanes) QEL_LAMBDA {
    const auto sum = simd::load(chirp + q + k, lanes);
    // Up to k = q the distance falls as k grows, so the load ends at q - k and is reversed. With 8
    // lanes, q = 2 and k = 0 it reads T[-5] to T[2]; T is even, so T[-1] serves for k = 3.
    const auto difference = k > q ? simd::load(chirp + k - q, lanes)
                                  : simd::reverse(simd::load(chirp + q - k + 1 - mirrored<R>));
    const auto w = mul(sum, conj(difference));
    const auto product =
        mul(way == direction::forward ? w : conj(w), simd::load(column + k, lanes));
    simd::store(column + k, product, lanes);
  });
}

// Also takes a record that was filled only in part: its other fields are still zero from
// qel_serv_calloc. For n1 = n2 both descriptors are one, to be destroyed once.
void release_record(dft_descriptor* node) {
  dft_4step_record* record = std::exchange(node->four_step, nullptr);
  if (record->long_descriptor != record->short_descriptor)
    descriptor_destroy(record->long_descriptor);
  descriptor_destroy(record->short_descriptor);
  qel_serv_free(record->chirp_table);
  qel_serv_free(record->buffer);
  qel_serv_free(record);
}

template <class R>
dft_status commit_inner(dft_descriptor*& inner, index length) {
  inner = create_sub_descriptor<complex<R>>(length).release();
  if (!inner) return dft_out_of_memory;
  inner->thread_limit = 1;
  inner->flags |= dft_inner_descriptor;
  return descriptor_commit(inner);
}

template <class R>
dft_status fill_record(dft_4step_record& record, index n1, index n2, bool avoids_workspace) {
  constexpr std::int32_t large_page = 2 << 20;
  record.short_length = n1;
  record.long_length = n2;
  record.ld1 = padded_pitch<complex<R>>(n1);
  record.ld2 = padded_pitch<complex<R>>(n2);
  record.mode = avoids_workspace ? dft_4step_unbuffered : dft_4step_buffered;
  // The work array of a call holds two reals for each element of the padded matrix.
  constexpr index most = std::numeric_limits<index>::max() / (2 * sizeof(complex<R>));
  if (record.ld2 > most / n1) return dft_length_too_large;
  // A failure here is no error: the buffer stays null, and each call then allocates its own array.
  if (!avoids_workspace)
    record.buffer = heap_buffer<complex<R>>(n1 * record.ld2, large_page).release();
  record.chirp_table = make_chirp_table<R>(n1, n2);
  if (!record.chirp_table) return dft_out_of_memory;
  if (const dft_status failure = commit_inner<R>(record.short_descriptor, n1)) return failure;
  if (n1 != n2) return commit_inner<R>(record.long_descriptor, n2);
  record.long_descriptor = record.short_descriptor;
  return dft_ok;
}

/// The work array of one call: the shared one if it is free, or else its own.
template <class R>
class work_array {
 public:
  explicit work_array(dft_4step_record& record) : record_(record) {
    if (record.mode != dft_4step_buffered) return;
    // If another call holds the buffer, the flag was already true and stays so; only the holder
    // clears it.
    shares_ = record.buffer && !set_busy(true);
    if (!shares_) own_ = work_buffer<R>(2 * record.short_length * record.ld2);
  }
  ~work_array() {
    if (shares_) set_busy(false);
  }

  R* data() const { return shares_ ? static_cast<R*>(record_.buffer) : own_.data(); }

 private:
  /// Returns the earlier state.
  bool set_busy(bool busy) {
    qel_serv_lock(&record_.lock_word);
    const bool was_busy = std::exchange(record_.buffer_busy, busy);
    qel_serv_unlock(&record_.lock_word);
    return was_busy;
  }

  dft_4step_record& record_;
  bool shares_ = false;
  work_buffer<R> own_;
};

// Without a buffer, an in-place call would write its contiguous columns over input not yet read,
// so it transposes first.
bool transposes_first(const dft_descriptor& node, const dft_4step_record& record) {
  return record.mode != dft_4step_buffered &&
         (record.mode != dft_4step_unbuffered || is_in_place(node));
}

// Moves element q + n2 j to j + n1 q, which makes each column contiguous. For n1 = 2 and n2 = 3,
// element 4 goes to 3.
template <class R>
void transpose(index n1, index n2, const R* in, R* out) {
  using T = complex<R>;
  const auto in_place =
      by_type<R>(qel_trans_avx512_kor_qel_cimatcopy, qel_trans_avx512_kor_qel_zimatcopy, 0, 0);
  const auto apart =
      by_type<R>(qel_trans_avx512_kor_qel_comatcopy, qel_trans_avx512_kor_qel_zomatcopy, 0, 0);
  T* result = reinterpret_cast<T*>(out);
  if (in == out)
    in_place('C', 'T', n2, n1, T{1, 0}, result, n2, n1);
  else
    apart('C', 'T', n2, n1, T{1, 0}, reinterpret_cast<const T*>(in), n2, result, n1);
}

}  // namespace

template <class R>
dft_status four_step<R>::set_up(dft_descriptor& node) {
  const index n = node.length0, order = node.length_order;
  // The division binds tighter than the shift: order 7 gives n1 = 8 and n2 = 16. A prime length,
  // or 2, gives n1 = 1 and is refused before anything is allocated.
  const index n1 = n == index{1} << order ? index{1} << order / 2 : balanced_factor(n);
  if (n1 == 1) return dft_no_split;
  node.four_step = static_cast<dft_4step_record*>(qel_serv_calloc(1, sizeof(dft_4step_record), 64));
  if (!node.four_step) return dft_out_of_memory;
  node.four_step_release = release_record;
  const dft_status status =
      fill_record<R>(*node.four_step, n1, n / n1, node.workspace == dft_avoid);
  if (status != dft_ok) release_record(&node);
  return status;
}

template <class R>
dft_status four_step<R>::columns(const dft_descriptor& node, const dft_4step_record& record,
                                 direction way, bound_pass pass, lattice<R> in, R* out,
                                 range columns) {
  const index n1 = record.short_length;
  lattice<R> to{out, 2, 2 * n1};
  // Here element k of column q lands in row k, so that rows later finds its vectors contiguous,
  // ld2 apart.
  if (record.mode == dft_4step_buffered) to = {out, 2 * record.ld2, 2};
  if (transposes_first(node, record)) in = to = {in.data, 2, 2 * n1};
  const auto step = [&](index q, const R* column, R* result) {
    const dft_status status = pass(q, column, result);
    // q counts from the start of the range, but the twiddle needs the column's index in the whole
    // matrix.
    twiddle(record, way, columns.begin + q, reinterpret_cast<complex<R>*>(result));
    return status;
  };
  return batch_pass(columns.size(), complex_vectors(in, n1), complex_vectors(to, n1), step);
}

template <class R>
dft_status four_step<R>::rows(bound_pass pass, R factor, index count, vectors<R> in,
                              lattice<R> out) {
  const auto step = [&](index k, const R* row, R* result) {
    const dft_status status = pass(k, row, result);
    if (factor != 1) scale(in.reals(), factor, result);
    return status;
  };
  return batch_pass(count, in, complex_vectors(out, in.length), step, input_use::destroy);
}

template <class R>
dft_status four_step<R>::transform(const dft_descriptor& node, direction way, R* in, R* out) {
  dft_4step_record& record = *node.four_step;
  const index n1 = record.short_length, n2 = record.long_length;
  const bool buffered = record.mode == dft_4step_buffered;
  const work_array<R> array(record);
  if (buffered && !array.data()) return dft_out_of_memory;
  if (is_in_place(node)) out = in;
  if (transposes_first(node, record)) transpose(n1, n2, std::exchange(in, out), out);

  // Both short descriptors work in place, and so does every step below.
  const auto sub =
      way == direction::forward ? call_sub<direction::forward> : call_sub<direction::backward>;
  if (const dft_status failure = columns(node, record, way, {sub, record.short_descriptor, nullptr},
                                         {in, 2 * n2, 2}, buffered ? array.data() : out, {0, n2}))
    return failure;
  // Value l of row k goes to k + n1 l, which is the natural order of the spectrum. Without a
  // buffer, the rows are read from these same places.
  const lattice<R> result{out, 2 * n1, 2}, waiting{array.data(), 2, 2 * record.ld2};
  return rows({sub, record.long_descriptor, nullptr}, committed_scale<R>(node, way), n1,
              complex_vectors(buffered ? waiting : result, n2), result);
}

template struct four_step<float>;
template struct four_step<double>;

}  // namespace qel::dft
