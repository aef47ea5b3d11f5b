// The transforms of the lines of one direction of a box solve.
//
// After the commit the boundary rows of a Neumann side are halved. A forward transform doubles the
// Neumann ends of its own lines again, so each line carries the full symmetric difference operator,
// whose eigenvectors the transform of the pair takes apart:
//   DD  sines on the nodes (type 0), modes 1..n-1
//   NN  cosines on the nodes (type 1), modes 0..n
//   ND  cosines on the half steps (type 2) on nodes 0..n-1, modes 0..n-1; DN the reversed line
//   PP  even part (u_j + u_(n-j))/2 by cosines, odd part by sines, both of length n/2 on one
//       descriptor: cosine k at slot k, sine k at slot n - k
#pragma once

#include <cstdint>

#include "qel/core/pde.h"
#include "qel/core/services.h"
#include "qel/pde.h"

namespace qel::core::pde {

using index = int64_t;

enum pair_code : index { dd = 0, dn = 1, nd = 2, nn = 3, pp = 6 };
enum side_code : index { dirichlet = 0, neumann = 1 };
constexpr index failed = -1;

template <class R>
R* data_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->f_s;
  else
    return c->f_d;
}
template <class R>
R* reals_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->reals_s;
  else
    return c->reals_d;
}

/// Scratch of the core's memory, released at the end of the stage.
template <class R>
class scratch {
 public:
  explicit scratch(index n) : data_(static_cast<R*>(qel_serv_malloc(sizeof(R) * n, 64))) {}
  ~scratch() { qel_serv_free(data_); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  R* get() const { return data_; }

 private:
  R* data_;
};

/// One transform of the solver: its integer block, its tables and the descriptor it runs on.
template <class R>
struct transform {
  index* block;
  R* tables;
  void* descriptor;

  bool run(bool forward, R* f) {
    index stat = 0;
    void* handle = descriptor;
    if constexpr (sizeof(R) == 4) {
      (forward ? qel_pdett_avx512_kor_s_forward_trig_transform
               : qel_pdett_avx512_kor_s_backward_trig_transform)(f, &handle, block, tables, &stat);
    } else {
      (forward ? qel_pdett_avx512_kor_d_forward_trig_transform
               : qel_pdett_avx512_kor_d_backward_trig_transform)(f, &handle, block, tables, &stat);
    }
    return stat == 0;
  }
};

/// A direction that is transformed: its pair, its interval count, its one or two transforms.
template <class R>
struct direction {
  index pair, n;
  transform<R> first, second;  // PP: the sines, then the cosines
};

/// The transform of a direction whose blocks start at `block` and, if periodic, `block` + 40, with
/// tables at the 1-based positions in the slots `tables` and `tables` + 6.
template <class R>
direction<R> direction_of(qel_pde_stage_context* c, index pair, index n, int block, int tables,
                          void* descriptor) {
  index* ints = c->ints;
  R* reals = reals_of<R>(c);
  direction<R> d{pair, n, {ints + block, reals + ints[tables] - 1, descriptor}, {}};
  if (pair == pp) d.second = {ints + block + 40, reals + ints[tables + 6] - 1, descriptor};
  return d;
}

/// Whether the direction's transforms were set up for its count: n, or n/2 each for a periodic
/// pair. A count changed since the commit would run them over lines of another length.
template <class R>
bool fits(const direction<R>& d) {
  if (d.pair != pp) return d.first.block[0] == d.n;
  return d.first.block[0] == d.n / 2 && d.second.block[0] == d.n / 2;
}

inline void reverse(auto* line, index n) {
  for (index i = 0, j = n; i < j; ++i, --j) {
    const auto t = line[i];
    line[i] = line[j];
    line[j] = t;
  }
}

/// The forward or inverse transform of one contiguous line of n + 1 values; `even` and `odd` hold
/// n/2 + 1 values each.
template <class R>
bool transform_line(direction<R>& d, bool forward, R* line, R* even, R* odd) {
  const index n = d.n;
  if (forward) {
    if (d.pair == nd || d.pair == nn) line[0] = line[0] + line[0];
    if (d.pair == dn || d.pair == nn) line[n] = line[n] + line[n];
  }
  switch (d.pair) {
    case dd:
    case nn: return d.first.run(forward, line);
    case nd: return d.first.run(forward, line);
    case dn: {
      if (forward) reverse(line, n);
      const bool ok = d.first.run(forward, line);
      if (!forward) reverse(line, n);
      return ok;
    }
    default: break;
  }
  if (n % 2 != 0) return false;
  const index m = n / 2;
  if (forward) {
    for (index j = 0; j <= m; ++j) {
      const R a = line[j], b = line[j == 0 ? 0 : n - j];
      even[j] = (a + b) * R(0.5);
      odd[j] = (a - b) * R(0.5);
    }
    odd[0] = odd[m] = 0;
    if (!d.second.run(true, even) || !d.first.run(true, odd)) return false;
    for (index k = 0; k <= m; ++k) line[k] = even[k];
    for (index k = 1; k < m; ++k) line[n - k] = odd[k];
    line[n] = 0;
    return true;
  }
  for (index k = 0; k <= m; ++k) even[k] = line[k];
  odd[0] = odd[m] = 0;
  for (index k = 1; k < m; ++k) odd[k] = line[n - k];
  if (!d.second.run(false, even) || !d.first.run(false, odd)) return false;
  for (index j = 0; j <= m; ++j) line[j] = even[j] + odd[j];
  for (index j = 1; j < m; ++j) line[n - j] = even[j] - odd[j];
  line[n] = line[0];
  return true;
}

/// Transforms `lines` lines of the direction, line l starting at start(l) with the given stride.
/// With `short_n` below the direction's count, a line holds only the unknowns (no D nodes, no
/// periodic image) and, once transformed, only the modes that carry one: DD slot k is mode k + 1.
template <class R>
void transform_lines(qel_pde_stage_context* c, direction<R> d, bool forward, index lines,
                     index stride, auto start, index short_n = -1) {
  const index n = d.n;
  if (short_n < 0) short_n = n;
  if (!fits(d)) {
    c->status = failed;
    return;
  }
  scratch<R> buffer(n + 1 + 2 * (n / 2 + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* line = buffer.get();
  R* f = data_of<R>(c);
  const bool whole = short_n == n;
  const index first_node = d.pair == dd || d.pair == dn ? 1 : 0;
  const index first_mode = d.pair == dd ? 1 : 0;
  const index from = whole ? 0 : forward ? first_node : first_mode;
  const index to = whole ? 0 : forward ? first_mode : first_node;
  for (index l = 0; l < lines; ++l) {
    R* at = f + start(l);
    for (index i = 0; i <= n; ++i) line[i] = 0;
    for (index i = 0; i <= short_n; ++i) line[i + from] = at[i * stride];
    if (!transform_line(d, forward, line, line + n + 1, line + n + 1 + (n / 2 + 1))) {
      c->status = failed;
      return;
    }
    for (index i = 0; i <= short_n; ++i) at[i * stride] = line[i + to];
  }
}

/// The modes of a transformed direction that carry an unknown.
struct mode_range {
  index first, last;
};
inline mode_range modes_of(index pair, index n) {
  if (pair == dd) return {1, n - 1};
  if (pair == nn) return {0, n};
  return {0, n - 1};
}

}  // namespace qel::core::pde
