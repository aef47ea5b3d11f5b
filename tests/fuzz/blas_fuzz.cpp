// Pack buffers and packed-operand handles with sizes, letters and codes drawn from the input, some
// absurd. A buffer or handle whose bytes no memory holds is refused; one handed out has the room
// its header or create promises; a pack answers 0 exactly within create's sizes; and what a compute
// writes is the product with the pack's alpha when it says it used the pack, the plain one with the
// call's alpha when not, both checked against a plain model on small integers, where every sum is
// exact.
#include <complex>
#include <vector>

#include "core/control.h"
#include "qel/blas/packed_gemm.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/gemm_operands.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/small_values.h"

namespace qel::fuzz {
namespace {

// The draw in size_in and the verdict in is_huge share this bound, 2^44. No size between a
// caller's high and 2^44 is ever drawn, so a drawn size is either clearly affordable or must be
// refused.
constexpr std::int64_t huge_from = std::int64_t(1) << 44;

/// A size: mostly small, sometimes negative, sometimes one whose panel no memory holds. Sizes in
/// between would be granted, and are not asked for.
std::int64_t size_in(input& in, std::int64_t high) {
  switch (in.bits(1) % 16) {
    case 0: return in.between(std::numeric_limits<std::int64_t>::min(), -1);
    case 1: return in.between(huge_from, std::numeric_limits<std::int64_t>::max());
    case 2:
      // Powers of two whose byte count wraps: 2^61 elements of 8 bytes, or 2^62 of 4, come to
      // 2^64, which is 0 in 64 bits. An allocator that multiplied without a check would see a tiny
      // request.
      return in.one_of<std::int64_t>({std::int64_t(1) << 61, std::int64_t(1) << 62,
                                      std::numeric_limits<std::int64_t>::max(), huge_from});
    default: return in.between(0, high);
  }
}

bool is_huge(std::int64_t size) { return size >= huge_from; }

char letter(input& in) { return in.one_of({'N', 'n', 'T', 't', 'C', 'c'}); }
// Clearing bit 0x20 folds ASCII case: 'n' is 0x6E and becomes 0x4E, 'N'.
bool plain(char letter) { return (letter & ~0x20) == 'N'; }
bool conjugates(char letter) { return (letter & ~0x20) == 'C'; }

template <class T>
bool same(T x, std::complex<double> want) {
  // The comparison has no tolerance, which holds only while the operands stay small integers. It
  // takes -0.0 and 0.0 as equal, while a NaN in the result fails.
  const std::complex<double> got = widen(x);
  return got == want;
}

/// A column-major operand op(X), rows x cols, stored with leading dimension ld, exactly as large
/// as its elements need.
template <class T>
struct operand {
  char trans;
  std::int64_t rows, cols, ld;
  std::vector<T> stored;

  std::complex<double> at(std::int64_t i, std::int64_t j) const {
    // Indices are those of op(X), not of the stored matrix. With ld 5, at(2, 1) reads element 2 +
    // 1 * 5 = 7 when plain and 1 + 2 * 5 = 11 when transposed.
    const std::complex<double> x = widen(stored[plain(trans) ? i + j * ld : j + i * ld]);
    return conjugates(trans) ? std::conj(x) : x;
  }
  const T* data() const { return stored.data(); }
};

template <class T>
operand<T> make_operand(input& in, char trans, std::int64_t rows, std::int64_t cols) {
  const std::int64_t stored_rows = plain(trans) ? rows : cols,
                     stored_cols = plain(trans) ? cols : rows;
  // The leading dimension is at least 1 even for an empty matrix, and up to two padding rows make
  // it differ from the row count.
  const std::int64_t ld = std::max<std::int64_t>(stored_rows, 1) + in.between(0, 2);
  // The last column ends with its own rows, without padding: 3 stored rows, 2 columns and ld 5
  // give 5 * 1 + 3 = 8 elements, not 10. With no columns one element remains, so that data() still
  // points at something.
  const std::int64_t count =
      stored_cols == 0 ? 1 : ld * (stored_cols - 1) + std::max<std::int64_t>(stored_rows, 1);
  operand<T> x{trans, rows, cols, ld, std::vector<T>(std::size_t(count))};
  for (T& value : x.stored) value = small_integer<T>(in);
  return x;
}

/// One handle, alone or block 0 of a team of one, and what the model knows of it.
template <class T>
struct handle_model {
  bool team = false;
  // Create fills in one of these two pointers, by the value of team, and the other stays null.
  // Every later call passes the same pointer again by address.
  gemm_pack_handle* single = nullptr;
  gemm_team_block* blocks = nullptr;
  gemm_team record{};
  std::int64_t block_count = 1, panel_count = 1, panel = 0;
  // Create's sizes with negatives raised to 0; they are the limits that later packs are judged
  // against.
  std::int64_t created_m = 0, created_k = 0;
  // The operand of the last pack, while one is kept.
  bool packed = false;
  // Kept whole after a pack, because a compute names the packed A by its original pointer, letter
  // and leading dimension, and the model needs its elements for the expected product.
  operand<T> a{};
  std::int64_t m = 0, k = 0;
  T alpha{};

  // Sends every operation through one signature, by address: code 0 creates, 1 packs, 2 computes,
  // 3 resets and 4 frees. The parameters m, k, alpha and a hide the fields of the same names, so
  // the model's record never slips into a call.
  std::int32_t call(std::int32_t code, char transa, char transb, std::int64_t m, std::int64_t n,
                    std::int64_t k, T alpha, const T* a, std::int64_t lda, const T* b,
                    std::int64_t ldb, T beta, T* c, std::int64_t ldc) {
    if (!team)
      return entry<T>(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &code,
                      &single);
    const std::int64_t slot = 0, member = 0, size = 1;
    return team_entry<T>(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc,
                         &code, &blocks, &slot, &block_count, &panel, &panel_count, &member, &size,
                         &record);
  }
  bool exists() const { return team ? blocks != nullptr : single != nullptr; }
};

template <class T>
void run_handle(input& in) {
  handle_model<T> h;
  h.team = in.flag();
  if (h.team) {
    // The block count may be negative, zero or huge, which create must refuse; the panel may be -1
    // or equal to or above the panel count, which create must accept.
    h.block_count = in.flag() ? size_in(in, 3) : in.between(1, 2);
    h.panel_count = in.between(1, 2);
    h.panel = in.between(-1, 2);
  }
  const char create_a = letter(in), create_b = letter(in);
  std::int64_t m = size_in(in, 40), n = in.between(0, 40), k = size_in(in, 40);
  // Stands in for matrices in calls that are given none to work on, so that they still get a valid
  // pointer with a leading dimension of 1.
  T dummy[1] = {};
  const std::int32_t made = h.call(0, create_a, create_b, m, n, k, small_integer<T>(in), dummy, 1,
                                   dummy, 1, small_integer<T>(in), dummy, 1);
  check(made == 0 || made == 1, "create answers 0 or 1", made);
  check((made == 0) == h.exists(), "create answers 0 exactly when it hands out a handle", made);
  // n needs no test here, as it is drawn from 0 to 40. Negative m and k are not absurd either:
  // create must accept them.
  const bool absurd = is_huge(m) || is_huge(k) || (h.team && is_huge(h.block_count));
  const bool valid = !h.team || (h.block_count >= 1);
  if (absurd || !valid) {
    check(made == 1, "a handle whose memory does not fit is refused", m);
  } else {
    check(made == 0, "a handle of a few megabytes is created", m);
  }
  if (made != 0) return;
  // A handle created with m = -5 counts as one for 0 rows: a pack of 0 rows fits it and a pack of
  // 1 row must be refused.
  h.created_m = std::max<std::int64_t>(m, 0), h.created_k = std::max<std::int64_t>(k, 0);

  for (int step = 0; step < 6 && !in.empty(); ++step) {
    switch (in.between(0, 4)) {
      case 0: {  // Pack, within create's sizes or beyond them.
        const char transa = letter(in);
        // Reaches up to 9 past each limit: with 16 rows at create, 17 to 25 rows must be answered
        // with 1.
        const std::int64_t pm = in.between(0, h.created_m + 9), pk = in.between(0, h.created_k + 9);
        operand<T> a = make_operand<T>(in, transa, pm, pk);
        const T alpha = small_integer<T>(in);
        const std::int32_t r =
            h.call(1, transa, 'N', pm, 0, pk, alpha, a.data(), a.ld, dummy, 1, T{}, dummy, 1);
        const bool within = pm <= h.created_m && pk <= h.created_k;
        check(r == (within ? 0 : 1), "a pack answers 0 exactly within the sizes of create", pm);
        // A refused pack also ends the model's claim on an earlier one, so later computes draw
        // another A until a pack succeeds.
        h.packed = within;
        // Moving the vector hands over its storage, so h.a.data() is still the address that the
        // pack call was given. A copy would change that address.
        if (within) h.a = std::move(a), h.m = pm, h.k = pk, h.alpha = alpha;
        break;
      }
      case 1: {  // Compute with the packed A, a block of its rows, or another A.
        const char transb = letter(in);
        const std::int64_t cn = in.between(0, 40);
        const bool reuse = h.packed && in.flag();
        std::int64_t first = 0, cm = 0, ck = 0;
        operand<T> other;
        const operand<T>* a = &h.a;
        if (reuse) {
          first = in.between(0, h.m), cm = in.between(0, h.m - first), ck = h.k;
          // Half of the reuses take the whole A, the one case in which the check below insists
          // that the pack is used.
          if (in.flag()) first = 0, cm = h.m;
        } else {
          cm = in.between(0, 40), ck = in.between(0, 40);
          other = make_operand<T>(in, letter(in), cm, ck);
          a = &other;
        }
        // Points at row first of op(A). With first 3 and ld 7 that is 3 elements on when plain,
        // and 3 columns, or 21 elements, when transposed.
        const T* a_data = a->data() + (plain(a->trans) ? first : first * a->ld);
        const operand<T> b = make_operand<T>(in, transb, ck, cn);
        const T alpha = small_integer<T>(in), beta = in.flag() ? T{} : small_integer<T>(in);
        const std::int64_t ldc = std::max<std::int64_t>(cm, 1) + in.between(0, 2);
        std::vector<T> c(std::size_t(cn == 0 ? 1 : ldc * (cn - 1) + std::max<std::int64_t>(cm, 1)));
        for (T& x : c) x = small_integer<T>(in);
        const std::vector<T> before = c;
        const std::int32_t r = h.call(2, a->trans, transb, cm, cn, ck, alpha, a_data, a->ld,
                                      b.data(), b.ld, beta, c.data(), ldc);
        check(r == 0 || r == 1, "a compute answers 0 or 1", r);
        // For a mere block of rows, or a team panel outside 0 to panel_count - 1, either answer is
        // accepted, and the product is then checked against the answer given.
        if (reuse && first == 0 && cm == h.m &&
            (!h.team || (h.panel >= 0 && h.panel < h.panel_count)))
          check(r == 0, "a compute with the packed A uses the pack", cm);
        if (!reuse) check(r == 1, "a compute with another A does not use the pack", cm);
        // The answer decides the scalar: packed with alpha 2 and called with alpha 3, C must hold
        // twice the product on 0 and three times it on 1.
        const T used_alpha = r == 0 ? h.alpha : alpha;
        for (std::int64_t j = 0; j < cn; ++j) {
          // Walks all of c, padding included, but the last column has no padding to visit: cm 3,
          // ldc 5 and cn 2 check rows 0 to 4, then rows 0 to 2.
          for (std::int64_t i = 0; i < ldc && (j < cn - 1 || i < std::max<std::int64_t>(cm, 1));
               ++i) {
            const std::size_t at = std::size_t(i + j * ldc);
            if (i >= cm) {
              check(same(c[at], widen(before[at])), "a compute writes only C", i);
              continue;
            }
            std::complex<double> sum = 0;
            // Row 0 of C belongs to row first of the whole operand, hence the shift. With ck 0 the
            // sum stays 0 and only the beta term is left.
            for (std::int64_t l = 0; l < ck; ++l) sum += a->at(first + i, l) * b.at(l, j);
            std::complex<double> want = widen(used_alpha) * sum;
            if (widen(beta) != 0.0) want += widen(beta) * widen(before[at]);
            check(same(c[at], want), "a compute writes the model's product", i + j * ldc);
          }
        }
        break;
      }
      case 2:
        check(h.call(3, 'N', 'N', 0, 0, 0, T{}, dummy, 1, dummy, 1, T{}, dummy, 1) == 0,
              "a reset succeeds");
        // The handle itself lives on and can be packed again; only the reuse of the old A ends.
        h.packed = false;
        break;
      case 3: {
        // The model keeps its pack across an unknown code, so a later compute with the whole A
        // must still use it.
        const std::int32_t code = std::int32_t(in.one_of<std::int64_t>({-1, 5, 6, 1 << 30}));
        check(h.call(code, 'N', 'N', 0, 0, 0, T{}, dummy, 1, dummy, 1, T{}, dummy, 1) == 1,
              "an unknown code answers 1");
        break;
      }
      default: break;
    }
  }
  check(h.call(4, 'N', 'N', 0, 0, 0, T{}, dummy, 1, dummy, 1, T{}, dummy, 1) == 0,
        "a free succeeds");
}

/// The padded size of a buffer, as the header's words promise it: room for the size, in a count
/// of elements that spans 512 bytes more than a multiple of 2048.
bool padded(std::int64_t word, std::int64_t size, std::int64_t element) {
  // Size 700 in floats is satisfied by word 1152, as 4608 bytes are 2 * 2048 + 512. The unsigned
  // product may wrap for a huge size, which leaves the remainder right because 2048 divides 2^64.
  return word >= size && std::uint64_t(word) * std::uint64_t(element) % 2048 == 512;
}

template <class T>
void run_buffer(input& in) {
  constexpr std::int64_t es = sizeof(T);
  const char identifier = in.one_of({'A', 'a', 'B', 'b', 'C', 'x'});
  const std::int64_t m = size_in(in, 700), n = size_in(in, 700), k = size_in(in, 700);
  void* buffer = std::is_same_v<T, float>
                     ? qel_blas_avx512_kor_sgemm_alloc(&identifier, &m, &n, &k)
                     : qel_blas_avx512_kor_dgemm_alloc(&identifier, &m, &n, &k);
  const bool of_a = (identifier & ~0x20) == 'A', of_b = (identifier & ~0x20) == 'B';
  if (!of_a && !of_b) {
    check(buffer == nullptr, "an unknown identifier gets no buffer");
    return;
  }
  // Every padded size goes into the header, whichever the operand.
  const auto unpaddable = [](std::int64_t size) {
    // Leaves room to round a size up without passing the largest 64-bit value.
    return size > std::numeric_limits<std::int64_t>::max() - 4096;
  };
  // The area spans k and one of m and n. The other size may be huge and the buffer is still due,
  // unless it lies so near the 64-bit limit that it cannot be padded: for A, n = 2^62 must be
  // granted.
  if (is_huge(k) || is_huge(of_a ? m : n) || unpaddable(m) || unpaddable(n)) {
    check(buffer == nullptr, "a buffer whose sizes do not fit is refused", m);
    return;
  }
  check(buffer != nullptr, "a buffer of a few megabytes is handed out", m);
  const auto* header = static_cast<const std::int64_t*>(buffer);
  const std::int64_t zero = 0;
  check(padded(header[gemm_pack_word_mdim], std::max(m, zero), es) &&
            padded(header[gemm_pack_word_ndim], std::max(n, zero), es) &&
            padded(header[gemm_pack_word_kdim], std::max(k, zero), es),
        "the header's padded sizes hold the sizes", header[gemm_pack_word_mdim]);
  // These words hold the sizes as passed, negatives included, whereas the padded ones above are
  // compared with sizes raised to 0.
  check(header[gemm_pack_word_m] == m && header[gemm_pack_word_n] == n &&
            header[gemm_pack_word_k] == k && header[gemm_pack_word_holds_b] == of_b &&
            header[gemm_pack_word_unset] == -1 && header[gemm_pack_word_format] == 3,
        "the header holds its words");
  // The data word counts elements of T from the start of the buffer, not bytes.
  T* data = static_cast<T*>(buffer) + header[gemm_pack_word_data];
  check(std::uintptr_t(data) % (2 << 20) == 128, "the data area lies 128 bytes past 2 MiB");
  const std::int64_t count = header[gemm_pack_word_kdim] *
                             (of_a ? header[gemm_pack_word_mdim] : header[gemm_pack_word_ndim]);
  data[0] = T(1), data[count - 1] = T(1);  // The area has room for all it describes.

  // A copy into the area: alpha op(X), and nothing else of it.
  const char trans = letter(in);
  // op(A) is m x k and op(B) is k x n. The cap of 20 keeps the copy small whatever the buffer's
  // own sizes are.
  const std::int64_t rows =
                         std::min<std::int64_t>(of_a ? std::max(m, zero) : std::max(k, zero), 20),
                     cols =
                         std::min<std::int64_t>(of_a ? std::max(k, zero) : std::max(n, zero), 20);
  const operand<T> x = make_operand<T>(in, trans, rows, cols);
  const std::int64_t dld = std::max<std::int64_t>(rows, 1) + in.between(0, 2);
  const T alpha = small_integer<T>(in);
  // The copy goes to this separate vector. The -7 fill marks the padding rows, which must come
  // back unchanged.
  std::vector<T> dest(std::size_t(cols == 0 ? 1 : dld * cols), T(-7));
  // The size that the operand does not have is passed as 0.
  const std::int64_t pm = of_a ? rows : 0, pn = of_a ? 0 : cols, pk = of_a ? cols : rows;
  const char* which = of_a ? "A" : "B";
  // The choice must be made at compile time: x.data() and dest.data() are pointers to T, and the
  // branch for the other type would not compile. The allocation and free calls take no such
  // pointers and can choose with a plain conditional.
  if constexpr (std::is_same_v<T, float>)
    qel_blas_avx512_kor_xsgemm_pack(which, &trans, &pm, &pn, &pk, &alpha, x.data(), &x.ld,
                                    dest.data(), &dld);
  else
    qel_blas_avx512_kor_xdgemm_pack(which, &trans, &pm, &pn, &pk, &alpha, x.data(), &x.ld,
                                    dest.data(), &dld);
  for (std::int64_t j = 0; j < cols; ++j)
    for (std::int64_t i = 0; i < dld; ++i) {
      // Real letters: C transposes as T does.
      const T want =
          i < rows ? alpha * T(x.stored[plain(trans) ? i + j * x.ld : j + i * x.ld]) : T(-7);
      check(dest[std::size_t(i + j * dld)] == want, "a copy writes alpha op(X) and nothing else",
            i);
    }
  std::is_same_v<T, float> ? qel_blas_avx512_kor_sgemm_free(buffer)
                           : qel_blas_avx512_kor_dgemm_free(buffer);
}

// Buffers are tried only for the two real types, handles for all four.
void run(input& in) {
  switch (in.between(0, 5)) {
    case 0: return run_buffer<float>(in);
    case 1: return run_buffer<double>(in);
    case 2: return run_handle<float>(in);
    case 3: return run_handle<double>(in);
    case 4: return run_handle<qel_complex_float>(in);
    default: return run_handle<qel_complex_double>(in);
  }
}

}  // namespace
}  // namespace qel::fuzz

// Every path through run must free what it was handed, since each_input is told that no block may
// be left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qel::fuzz::each_input(data, size, "freed buffers and handles leave no block",
                               [](qel::fuzz::input& in) { qel::fuzz::run(in); });
}
