// The team form of the packed-operand handle, with teams of one to four threads. An array that
// create allocates or one of the caller's from the core is set up, perhaps set up again (which is
// refused and changes nothing), and then packed with letters of every case and computed on: with
// the packed A, blocks of its rows (of transposed packs too), or operands that differ from the pack
// in address, letter, depth or leading dimension, on panels inside and outside create's count.
// Every member answers alike (create, reset and free are the master's: the others answer 0 at
// once), a compute answers 0 exactly where the header's rule serves it from the pack, and C holds
// the model's product with the pack's alpha (0) or the call's (1), exactly, on small integers.
#include <complex>
#include <optional>
#include <thread>
#include <vector>

#include "core/control.h"
#include "qel/blas/packed_gemm.h"
#include "qel/core/services.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/gemm_operands.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/small_values.h"

namespace qel::fuzz {
namespace {

using wide = std::complex<double>;

char letter(input& in) { return in.one_of({'N', 'n', 'T', 't', 'C', 'c'}); }
bool plain(char letter) { return (letter & ~0x20) == 'N'; }
bool conjugates(char letter) { return (letter & ~0x20) == 'C'; }

/// op(X) rows x cols, with room for the address of every row, the one past the last included, and
/// for reading it with a leading dimension one larger.
template <class T>
struct operand {
  char trans;
  std::int64_t rows, cols, ld;
  std::vector<T> stored;

  wide at(std::int64_t i, std::int64_t j) const {
    const wide x = widen(stored[std::size_t(plain(trans) ? i + j * ld : j + i * ld)]);
    return conjugates(trans) ? std::conj(x) : x;
  }
  const T* row(std::int64_t i) const { return stored.data() + (plain(trans) ? i : i * ld); }
};

template <class T>
operand<T> make_operand(input& in, char trans, std::int64_t rows, std::int64_t cols) {
  const std::int64_t stored_rows = plain(trans) ? rows : cols,
                     stored_cols = plain(trans) ? cols : rows;
  const std::int64_t ld = std::max<std::int64_t>(stored_rows, 1) + in.between(0, 2);
  operand<T> x{trans, rows, cols, ld, std::vector<T>(std::size_t((ld + 1) * (stored_cols + 1)))};
  fill(x.stored, in);
  return x;
}

/// The arguments of one call, the same for every member.
template <class T>
struct call_args {
  char transa = 'N', transb = 'N';
  std::int64_t m = 0, n = 0, k = 0;
  T alpha{};
  const T* a = nullptr;
  std::int64_t lda = 1;
  const T* b = nullptr;
  std::int64_t ldb = 1;
  T beta{};
  T* c = nullptr;
  std::int64_t ldc = 1;
};

template <class T>
struct team_model {
  std::int64_t size = 1, block_count = 1, panel_count = 1;
  gemm_team_block* blocks = nullptr;
  gemm_team record{};

  /// Runs the call on every member at once and returns the members' answers.
  std::vector<std::int32_t> run(std::int32_t code, const call_args<T>& x, std::int64_t slot,
                                std::int64_t panel) {
    std::vector<std::int32_t> answers(static_cast<std::size_t>(size));
    const auto member = [&](std::int64_t t) {
      answers[std::size_t(t)] = team_entry<T>(
          &x.transa, &x.transb, &x.m, &x.n, &x.k, &x.alpha, x.a, &x.lda, x.b, &x.ldb, &x.beta, x.c,
          &x.ldc, &code, &blocks, &slot, &block_count, &panel, &panel_count, &t, &size, &record);
    };
    std::vector<std::thread> others;
    for (std::int64_t t = 1; t < size; ++t) others.emplace_back(member, t);
    member(0);
    for (std::thread& thread : others) thread.join();
    return answers;
  }

  /// The master's answer, after checking the others': alike, or 0 for the master's own codes.
  std::int32_t answer(std::int32_t code, const call_args<T>& x, std::int64_t slot,
                      std::int64_t panel = 0) {
    const std::vector<std::int32_t> answers = run(code, x, slot, panel);
    const bool masters = code == 0 || code == 3 || code == 4;
    for (std::size_t t = 1; t < answers.size(); ++t)
      check(answers[t] == (masters ? 0 : answers[0]),
            masters ? "the other members answer 0 at once" : "every member answers alike", code);
    check(answers[0] == 0 || answers[0] == 1, "an entry answers 0 or 1", answers[0]);
    return answers[0];
  }
};

template <class T>
void run(input& in) {
  team_model<T> h;
  h.size = in.between(1, 4);
  h.block_count = in.between(1, 3);
  h.panel_count = in.between(1, 2);
  call_args<T> created;
  created.transa = letter(in), created.transb = letter(in);
  created.m = in.between(0, 40), created.n = in.between(0, 40), created.k = in.between(0, 40);
  const bool callers = in.flag();
  if (callers) {
    h.blocks = static_cast<gemm_team_block*>(
        qel_serv_allocate(std::size_t(h.block_count) * sizeof(gemm_team_block), 128));
    check(h.blocks != nullptr, "the core gives a caller's array");
  }
  check(h.answer(0, created, callers ? in.between(1, 3) : 0) == 0, "a small team handle is set up");
  check(h.blocks != nullptr, "a team handle is handed out");
  gemm_team_block* const array = h.blocks;

  struct packed_a {
    operand<T> a;
    std::int64_t m, k;
    T alpha;
  };
  std::vector<std::optional<packed_a>> packs(std::size_t(h.block_count));
  for (int step = 0; step < 8 && !in.empty(); ++step) {
    const std::int64_t slot = in.between(0, h.block_count - 1);
    std::optional<packed_a>& packed = packs[std::size_t(slot)];
    switch (in.between(0, 4)) {
      case 0: {  // A second set-up, with other sizes perhaps, which must change nothing.
        call_args<T> again = created;
        again.m = in.between(0, 40), again.k = in.between(0, 40);
        check(h.answer(0, again, in.between(1, 3)) == 1, "an array set up is not set up again");
        check(h.blocks == array, "a refused set-up leaves the variable");
        break;
      }
      case 1: {  // Pack, within create's sizes or beyond them.
        call_args<T> x;
        x.transa = letter(in);
        x.m = in.between(0, created.m + 9), x.k = in.between(0, created.k + 9);
        operand<T> a = make_operand<T>(in, x.transa, x.m, x.k);
        x.a = a.stored.data(), x.lda = a.ld, x.alpha = small_integer<T>(in);
        const bool within = x.m <= created.m && x.k <= created.k;
        check(h.answer(1, x, slot) == (within ? 0 : 1),
              "a pack answers 0 exactly within the sizes of create", x.m);
        packed.reset();
        if (within) packed = packed_a{std::move(a), x.m, x.k, x.alpha};
        break;
      }
      case 2: {  // Compute with the packed A, a block of its rows, or another A.
        call_args<T> x;
        x.transb = letter(in);
        x.n = in.between(0, 40);
        const std::int64_t panel = in.between(-1, h.panel_count);
        operand<T> other;
        const operand<T>* a = &other;
        std::int64_t first = 0;
        bool same_pack = false;
        if (packed && in.flag()) {
          // Rows of the pack: often from a multiple of the tile height, sometimes not.
          a = &packed->a;
          const std::int64_t mr = array[slot].handle.kinfo.map.mr;
          first = in.flag() ? std::min(packed->m, mr * in.between(0, 5)) : in.between(0, packed->m);
          x.m = in.flag() ? packed->m - first : in.between(0, packed->m - first);
          x.k = packed->k, x.transa = a->trans, x.lda = a->ld;
          x.a = a->row(first);
          same_pack = true;
          // Now and then a letter of another case, another depth or another leading dimension.
          switch (in.bits(1) % 8) {
            case 0: x.transa ^= 0x20, same_pack = false; break;
            case 1:
              if (x.k > 0) --x.k, same_pack = false;
              break;
            case 2: ++x.lda, same_pack = false; break;
            default: break;
          }
          const bool whole = first % mr == 0 && (first + x.m == packed->m || x.m % mr == 0);
          same_pack = same_pack && whole;
        } else {
          x.transa = letter(in);
          x.m = in.between(0, 40), x.k = in.between(0, 40);
          other = make_operand<T>(in, x.transa, x.m, x.k);
          x.a = other.stored.data(), x.lda = other.ld;
        }
        const bool served = same_pack && panel >= 0 && panel < h.panel_count;
        // The model reads A as this call does: with its letter, depth and leading dimension.
        const auto a_at = [&](std::int64_t i, std::int64_t l) {
          const T* base = x.a;
          const wide v = widen(base[plain(x.transa) ? i + l * x.lda : l + i * x.lda]);
          return conjugates(x.transa) ? std::conj(v) : v;
        };
        const operand<T> b = make_operand<T>(in, x.transb, x.k, x.n);
        x.b = b.stored.data(), x.ldb = b.ld;
        x.alpha = small_integer<T>(in), x.beta = in.flag() ? T{} : small_integer<T>(in);
        x.ldc = std::max<std::int64_t>(x.m, 1) + in.between(0, 2);
        std::vector<T> c(std::size_t(x.ldc * std::max<std::int64_t>(x.n, 1)));
        fill(c, in);
        const std::vector<T> before = c;
        x.c = c.data();
        const std::int32_t r = h.answer(2, x, slot, panel);
        check(r == (served ? 0 : 1), "a compute answers 0 exactly where the pack serves it", first);
        const wide alpha = widen(r == 0 ? packed->alpha : x.alpha);
        for (std::int64_t j = 0; j < x.n; ++j)
          for (std::int64_t i = 0; i < x.ldc; ++i) {
            const std::size_t at = std::size_t(i + j * x.ldc);
            if (i >= x.m) {
              check(widen(c[at]) == widen(before[at]), "a compute writes only C", i);
              continue;
            }
            wide sum = 0;
            for (std::int64_t l = 0; l < x.k; ++l) sum += a_at(i, l) * b.at(l, j);
            wide want = alpha * sum;
            if (widen(x.beta) != 0.0) want += widen(x.beta) * widen(before[at]);
            check(widen(c[at]) == want, "a compute writes the model's product", i + j * x.ldc);
          }
        break;
      }
      case 3:
        check(h.answer(3, created, slot) == 0, "a reset succeeds");
        packed.reset();
        break;
      default: break;
    }
  }
  check(h.answer(4, created, 0) == 0, "a free succeeds");
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "a freed team handle leaves no block",
                    [](input& in) { with_type(in.between(0, 3), [&]<class T>() { run<T>(in); }); });
}
