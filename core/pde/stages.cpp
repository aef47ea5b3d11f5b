// The stages of a box solve: trigonometric transforms of the lines of a direction, and one
// tridiagonal solve per mode along the direction solved directly.
//
// After the commit the boundary rows of a Neumann side are halved. A forward transform doubles the
// Neumann ends of its own lines again, so each line carries the full symmetric difference operator,
// whose eigenvectors the transform of the pair takes apart:
//   DD  sines on the nodes (type 0), modes 1..n-1
//   NN  cosines on the nodes (type 1), modes 0..n
//   ND  cosines on the half steps (type 2) on nodes 0..n-1, modes 0..n-1; DN the reversed line
//   PP  even part (u_j + u_(n-j))/2 by cosines, odd part by sines, both of length n/2 on one
//       descriptor: cosine k at slot k, sine k at slot n - k
// In the direct direction a mode with the diagonal d solves
//   -u[j-1] + d u[j] - u[j+1] = F[j],
// with no unknown at a Dirichlet end, (d/2) u[0] - u[1] = F[0] at a Neumann end, and a cyclic
// system on 0..n-1 for a periodic pair.
#include <cmath>
#include <cstring>

#include "core/threads/team.h"

#include "qel/core/pde.h"
#include "qel/core/services.h"
#include "qel/pde.h"

static_assert(sizeof(qel_pde_stage_context) == 312, "the context holds 39 fields of 64 bits");

namespace qel::core::pde {
namespace {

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

void reverse(auto* line, index n) {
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
mode_range modes_of(index pair, index n) {
  if (pair == dd) return {1, n - 1};
  if (pair == nn) return {0, n};
  return {0, n - 1};
}

/// Elimination over rows first..last of the line u (stride 1), with the diagonal diag(j) and -1
/// beside it; u holds F in and the solution out. False on a zero pivot.
template <class R>
bool eliminate(R* u, R* g, index first, index last, auto diag) {
  if (first > last) return true;
  R w = diag(first);
  if (w == 0) return false;
  g[first] = R(-1) / w;
  u[first] = u[first] / w;
  for (index j = first + 1; j <= last; ++j) {
    w = diag(j) + g[j - 1];
    if (w == 0) return false;
    g[j] = R(-1) / w;
    u[j] = (u[j] + u[j - 1]) / w;
  }
  for (index j = last - 1; j >= first; --j) u[j] = u[j] - g[j] * u[j + 1];
  return true;
}

/// Rows first..last of -before[j] u[j-1] + diag(j) u[j] - after[j] u[j+1] = u[j], in place.
template <class R>
bool solve_general(R* u, R* g, index first, index last, auto diag, const R* before,
                   const R* after) {
  if (first > last) return true;
  R w = diag(first);
  if (w == 0) return false;
  g[first] = -after[first] / w;
  u[first] = u[first] / w;
  for (index j = first + 1; j <= last; ++j) {
    w = diag(j) + before[j] * g[j - 1];
    if (w == 0) return false;
    g[j] = -after[j] / w;
    u[j] = (u[j] + before[j] * u[j - 1]) / w;
  }
  for (index j = last - 1; j >= first; --j) u[j] = u[j] - g[j] * u[j + 1];
  return true;
}

/// One mode's tridiagonal system along a line of n + 1 values; `work` holds 2(n + 1) values.
template <class R>
bool solve_line(R* u, index n, R d, index pair, bool pin, R* work) {
  R* g = work;
  if (pair == pp) {
    if (pin || n == 1) {
      if (pin) {
        u[0] = 0;
      } else {
        if (d == R(2)) return false;
        u[0] = u[0] / (d - R(2));
      }
      if (!eliminate(u, g, 1, n - 1, [&](index) { return d; })) return false;
      u[n] = u[0];
      return true;
    }
    // u = v + u[0] w, with v and w solving rows 1..n-1; row 0 then gives u[0].
    R* w = work + n + 1;
    for (index j = 0; j <= n; ++j) w[j] = 0;
    w[1] = w[1] + R(1);
    w[n - 1] = w[n - 1] + R(1);
    const auto diag = [&](index) { return d; };
    if (!eliminate(u, g, 1, n - 1, diag) || !eliminate(w, g, 1, n - 1, diag)) return false;
    const R denominator = d - w[1] - w[n - 1];
    if (denominator == 0) return false;
    const R u0 = (u[0] + u[1] + u[n - 1]) / denominator;
    u[0] = u0;
    for (index j = 1; j < n; ++j) u[j] = u[j] + u0 * w[j];
    u[n] = u0;
    return true;
  }
  const index a = pair / 2, b = pair % 2;
  index first = a == dirichlet ? 1 : 0;
  const index last = b == dirichlet ? n - 1 : n;
  if (a == dirichlet) u[0] = 0;
  if (b == dirichlet) u[n] = 0;
  if (pin && first <= last) u[first++] = 0;
  const R half = d * R(0.5);
  return eliminate(u, g, first, last, [&](index j) {
    return (j == 0 && a == neumann) || (j == n && b == neumann) ? half : d;
  });
}

/// The direct solves of every mode: line l starts at start(l) with the stride, has n intervals and
/// the diagonal diag(l); modes that carry no unknown (active(l) false) become zero.
template <class R>
void solve_lines(qel_pde_stage_context* c, index pair, index n, index lines, index stride,
                 auto start, auto diag, auto active, auto zero_mode) {
  scratch<R> buffer(3 * (n + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* line = buffer.get();
  R* f = data_of<R>(c);
  for (index l = 0; l < lines; ++l) {
    R* at = f + start(l);
    if (!active(l)) {
      for (index j = 0; j <= n; ++j) at[j * stride] = 0;
      continue;
    }
    for (index j = 0; j <= n; ++j) line[j] = at[j * stride];
    if (!solve_line(line, n, diag(l), pair, c->singular == 1 && zero_mode(l), line + n + 1)) {
      c->status = failed;
      return;
    }
    for (index j = 0; j <= n; ++j) at[j * stride] = line[j];
  }
}

/// solve_lines for lines l that start at f + l, side by side in rows of the stride: a block of
/// columns is eliminated together, each with the operations of solve_line, so the bits are the
/// same. A pinned, inactive or periodic column takes the line by line road.
template <class R>
void solve_columns(qel_pde_stage_context* c, index pair, index n, index lines, index stride,
                   auto diag, auto active, auto zero_mode) {
  constexpr index width = 16;
  if (pair == pp || lines < width) {
    solve_lines<R>(
        c, pair, n, lines, stride, [](index l) { return l; }, diag, active, zero_mode);
    return;
  }
  scratch<R> buffer(2 * (n + 1) * width);
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* u = buffer.get();
  R* g = u + (n + 1) * width;
  R* f = data_of<R>(c);
  const index a = pair / 2, b = pair % 2;
  const index first = a == dirichlet ? 1 : 0, last = b == dirichlet ? n - 1 : n;
  index irregular[width];
  for (index l0 = 0; l0 < lines; l0 += width) {
    const index count = l0 + width <= lines ? width : lines - l0;
    index odd = 0;
    R d[width], half[width];
    for (index k = 0; k < count; ++k) {
      const index l = l0 + k;
      if (!active(l) || (c->singular == 1 && zero_mode(l))) irregular[odd++] = l;
      d[k] = active(l) ? diag(l) : R(1);
      half[k] = d[k] * R(0.5);
    }
    for (index j = 0; j <= n; ++j)
      for (index k = 0; k < count; ++k) u[j * width + k] = f[l0 + k + j * stride];
    const auto diagonal = [&](index j, index k) {
      return (j == 0 && a == neumann) || (j == n && b == neumann) ? half[k] : d[k];
    };
    bool zero_pivot[width] = {};
    if (first <= last) {
      for (index k = 0; k < count; ++k) {
        const R w = diagonal(first, k);
        zero_pivot[k] |= w == 0;
        g[first * width + k] = R(-1) / w;
        u[first * width + k] = u[first * width + k] / w;
      }
      for (index j = first + 1; j <= last; ++j)
        for (index k = 0; k < count; ++k) {
          const R w = diagonal(j, k) + g[(j - 1) * width + k];
          zero_pivot[k] |= w == 0;
          g[j * width + k] = R(-1) / w;
          u[j * width + k] = (u[j * width + k] + u[(j - 1) * width + k]) / w;
        }
      for (index j = last - 1; j >= first; --j)
        for (index k = 0; k < count; ++k)
          u[j * width + k] = u[j * width + k] - g[j * width + k] * u[(j + 1) * width + k];
    }
    if (a == dirichlet)
      for (index k = 0; k < count; ++k) u[k] = 0;
    if (b == dirichlet)
      for (index k = 0; k < count; ++k) u[n * width + k] = 0;
    const auto regular = [&](index k) {
      for (index i = 0; i < odd; ++i)
        if (irregular[i] == l0 + k) return false;
      return true;
    };
    for (index k = 0; k < count; ++k)
      if (zero_pivot[k] && regular(k)) {
        c->status = failed;
        return;
      }
    for (index j = 0; j <= n; ++j)
      for (index k = 0; k < count; ++k)
        if (odd == 0 || regular(k)) f[l0 + k + j * stride] = u[j * width + k];
    for (index i = 0; i < odd; ++i) {
      const index l = irregular[i];
      solve_lines<R>(
          c, pair, n, 1, stride, [=](index) { return l; }, [&](index) { return diag(l); },
          [&](index) { return active(l); }, [&](index) { return zero_mode(l); });
      if (c->status == failed) return;
    }
  }
}

index pair_of(const index* ints, int side) { return 2 * ints[side] + ints[side + 1]; }

// The 2-D solver transforms x (blocks 40 and 80) and solves along y.
template <class R, index Pair>
void ft_2d(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx;
  transform_lines<R>(c, direction_of<R>(c, Pair, nx, 40, 19, c->handle), forward, c->ny + 1, 1,
                     [=](index j) { return j * (nx + 1); });
}

template <class R>
const R* spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->spectrum_s;
  else
    return c->spectrum_d;
}

template <class R, index Pair>
void lu_2d(qel_pde_stage_context* c) {
  const index nx = c->nx, px = pair_of(c->ints, 6);
  const R* spectrum = spectrum_of<R>(c);
  const mode_range live = modes_of(px, nx);
  solve_columns<R>(
      c, Pair, c->ny, nx + 1, nx + 1, [=](index i) { return spectrum[i]; },
      [=](index i) { return i >= live.first && i <= live.last; }, [](index i) { return i == 0; });
}

// The 3-D solver transforms x (blocks 40 and 80), then y (blocks 60 and 100), and solves along z.
template <class R>
const R* first_spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->first_spectrum_s;
  else
    return c->first_spectrum_d;
}
template <class R>
const R* second_spectrum_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->second_spectrum_s;
  else
    return c->second_spectrum_d;
}

/// The nodes of direction d: the count as passed when the single solvers' lines hold only the
/// unknowns.
template <class R>
index full_count(qel_pde_stage_context* c, int d) {
  const index counts[] = {c->nx, c->ny, c->nz};
  if constexpr (sizeof(R) == 4)
    if (c->unknowns_only) return c->ints[122 + d];
  return counts[d];
}

template <class R, index Pair>
void ft_3d_x(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx;
  transform_lines<R>(c, direction_of<R>(c, Pair, nx, 40, 19, c->handles[0]), forward,
                     (c->ny + 1) * (c->nz + 1), 1, [=](index l) { return l * (nx + 1); });
}

template <class R, index Pair>
void ft_3d_y(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx, ny = c->ny, plane = (nx + 1) * (ny + 1);
  transform_lines<R>(
      c, direction_of<R>(c, Pair, full_count<R>(c, 1), 60, 21, c->handles[1]), forward,
      (nx + 1) * (c->nz + 1), nx + 1, [=](index l) { return l % (nx + 1) + l / (nx + 1) * plane; },
      ny);
}

template <class R, index Pair>
void lu_3d(qel_pde_stage_context* c) {
  const index nx = c->nx, ny = c->ny, plane = (nx + 1) * (ny + 1);
  const R* first = first_spectrum_of<R>(c);
  const R* second = second_spectrum_of<R>(c);
  const mode_range x = modes_of(pair_of(c->ints, 6), nx), y = modes_of(pair_of(c->ints, 8), ny);
  solve_columns<R>(
      c, Pair, c->nz, plane, plane,
      [=](index l) { return first[l % (nx + 1)] + second[l / (nx + 1)]; },
      [=](index l) {
        const index i = l % (nx + 1), j = l / (nx + 1);
        return i >= x.first && i <= x.last && j >= y.first && j <= y.last;
      },
      [](index l) { return l == 0; });
}

// The sphere solves along theta, mode by mode, with s_j = sin(theta_j), a_j and c_j the sines half
// a step before and after, and q already scaled by the step squared:
//   -a_j u[j-1] + (a_j + c_j + spectrum[k]/s_j + q s_j) u[j] - c_j u[j+1] = F[j].
// DD: zero at both ends. PP (the poles): the zero mode has u[0] = u[1] and u[n] = u[n-1]; the
// others vanish there.
template <class R>
R sphere_q(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->q_s;
  else
    return c->q_d;
}
template <class R>
const R* sines_of(qel_pde_stage_context* c) {
  if constexpr (sizeof(R) == 4)
    return c->sines_s;
  else
    return c->sines_d;
}

template <class R, index Pair>
void lu_sph_2d(qel_pde_stage_context* c) {
  const index nphi = c->nx, n = c->ny;
  const R* spectrum = spectrum_of<R>(c);
  const R* s = sines_of<R>(c);
  const R q = sphere_q<R>(c);
  R* f = data_of<R>(c);
  scratch<R> buffer(4 * (n + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* line = buffer.get();
  R* g = line + n + 1;
  R* before = g + n + 1;      // a_j
  R* after = before + n + 1;  // c_j
  // sin(theta_j -/+ h/2), from theta_start in reals[2] and the step h in reals[1].
  const R* reals = reals_of<R>(c);
  const double h = double(reals[1]), start = double(reals[2]);
  for (index j = 0; j <= n; ++j) {
    before[j] = R(std::sin(start + (double(j) - 0.5) * h));
    after[j] = R(std::sin(start + (double(j) + 0.5) * h));
  }
  const index stride = nphi + 1;
  for (index k = 0; k <= nphi; ++k) {
    for (index j = 0; j <= n; ++j) line[j] = f[k + j * stride];
    const bool zero_mode = Pair == pp && k == 0;
    // Unknowns first..last; the poles of the zero mode fold into the rows beside them.
    index first = 1;
    const index last = n - 1;
    const bool pin = zero_mode && c->singular == 1;
    if (pin) line[first++] = 0;
    const auto diag = [&](index j) {
      R d = before[j] + after[j] + spectrum[k] / s[j] + q * s[j];
      if (zero_mode && j == 1) d = d - before[j];
      if (zero_mode && j == n - 1) d = d - after[j];
      return d;
    };
    if (!solve_general(line, g, first, last, diag, before, after)) {
      c->status = failed;
      return;
    }
    line[0] = zero_mode ? line[1] : R(0);
    line[n] = zero_mode ? line[n - 1] : R(0);
    for (index j = 0; j <= n; ++j) f[k + j * stride] = line[j];
  }
}

// The nonuniform solver transforms y (blocks 60 and 100) and z (blocks 40 and 80) and solves
// along x, whose step reciprocals r[i] = 1/h[i] lie at reals[ints[120] + i]. With m the sum of the
// two spectra and q, and w = (h[i-1] + h[i])/2, a mode solves
//   -r[i-1] u[i-1] + (r[i-1] + r[i] + w m) u[i] - r[i] u[i+1] = w F[i],
// and r[0](u[0] - u[1]) + (h[0]/2) m u[0] = h[0] F[0] at a Neumann start (mirrored at the end).
template <class R, index Pair>
void ft_3d_z(qel_pde_stage_context* c, bool forward) {
  const index nx = c->nx, plane = (nx + 1) * (c->ny + 1);
  transform_lines<R>(
      c, direction_of<R>(c, Pair, full_count<R>(c, 2), 40, 19, c->handles[0]), forward, plane,
      plane, [](index l) { return l; }, c->nz);
}

/// Rows first..last of a cyclic system on 0..n-1 (n >= 1) with u[n] = u[0]; work holds n + 1.
template <class R>
bool solve_cyclic(R* u, R* g, R* w, index n, auto diag, const R* before, const R* after, bool pin) {
  if (pin) {
    u[0] = 0;
    if (!solve_general(u, g, 1, n - 1, diag, before, after)) return false;
    u[n] = 0;
    return true;
  }
  if (n == 1) {
    const R d = diag(0) - before[0] - after[0];
    if (d == 0) return false;
    u[0] = u[0] / d;
    u[1] = u[0];
    return true;
  }
  for (index j = 0; j <= n; ++j) w[j] = 0;
  w[1] = w[1] + before[1];
  w[n - 1] = w[n - 1] + after[n - 1];
  if (!solve_general(u, g, 1, n - 1, diag, before, after) ||
      !solve_general(w, g, 1, n - 1, diag, before, after))
    return false;
  const R denominator = diag(0) - after[0] * w[1] - before[0] * w[n - 1];
  if (denominator == 0) return false;
  const R u0 = (u[0] + after[0] * u[1] + before[0] * u[n - 1]) / denominator;
  u[0] = u0;
  for (index j = 1; j < n; ++j) u[j] = u[j] + u0 * w[j];
  u[n] = u0;
  return true;
}

template <class R, index Pair>
void lu_nonuniform_3d(qel_pde_stage_context* c) {
  const index nx = c->nx, ny = c->ny, nz = c->nz, n = full_count<R>(c, 0);
  const R* reals = reals_of<R>(c);
  const R* r = reals + c->ints[120];
  const R* z_spectrum = first_spectrum_of<R>(c);
  const R* y_spectrum = second_spectrum_of<R>(c);
  const R q = reals[3];
  scratch<R> buffer(7 * (n + 1));
  if (!buffer.get()) {
    c->status = failed;
    return;
  }
  R* u = buffer.get();
  R* g = u + n + 1;
  R* w = g + n + 1;
  R* before = w + n + 1;
  R* after = before + n + 1;
  R* weight = after + n + 1;  // w of each node, or h/2 at a Neumann end
  R* rhs_scale = weight + n + 1;
  const index a = Pair / 2, b = Pair % 2;
  const bool periodic = Pair == pp;
  const auto h = [&](index i) { return R(1) / r[i]; };
  for (index i = 0; i <= n; ++i) {
    const index left = periodic ? (i + n - 1) % n : i - 1, right = periodic ? i % n : i;
    before[i] = left >= 0 ? r[left] : R(0);
    after[i] = right < n ? r[right] : R(0);
    const R hl = left >= 0 ? h(left) : R(0), hr = right < n ? h(right) : R(0);
    weight[i] = (hl + hr) * R(0.5);
    rhs_scale[i] = weight[i];
  }
  if (!periodic) {
    if (a == neumann) before[0] = 0, rhs_scale[0] = h(0), weight[0] = h(0) * R(0.5);
    if (b == neumann) after[n] = 0, rhs_scale[n] = h(n - 1), weight[n] = h(n - 1) * R(0.5);
  }
  const bool unknowns_only =
      full_count<R>(c, 0) != nx || full_count<R>(c, 1) != ny || full_count<R>(c, 2) != nz;
  const mode_range ys = unknowns_only ? mode_range{0, ny} : modes_of(pair_of(c->ints, 8), ny);
  const mode_range zs = unknowns_only ? mode_range{0, nz} : modes_of(pair_of(c->ints, 10), nz);
  const index first_node = unknowns_only && a == dirichlet ? 1 : 0;
  R* f = data_of<R>(c);
  for (index k = 0; k <= nz; ++k)
    for (index j = 0; j <= ny; ++j) {
      R* line = f + (nx + 1) * (j + (ny + 1) * k);
      if (j < ys.first || j > ys.last || k < zs.first || k > zs.last) {
        for (index i = 0; i <= nx; ++i) line[i] = 0;
        continue;
      }
      const R m = z_spectrum[k] + y_spectrum[j] + q;
      for (index i = 0; i <= n; ++i) u[i] = 0;
      for (index i = 0; i <= nx; ++i) u[i + first_node] = line[i];
      for (index i = 0; i <= n; ++i) u[i] = u[i] * rhs_scale[i];
      const auto diag = [&](index i) { return before[i] + after[i] + weight[i] * m; };
      const bool pin = c->singular == 1 && j == 0 && k == 0;
      bool ok;
      if (periodic) {
        ok = solve_cyclic(u, g, w, n, diag, before, after, pin);
      } else {
        index first = a == dirichlet ? 1 : 0;
        const index last = b == dirichlet ? n - 1 : n;
        if (a == dirichlet) u[0] = 0;
        if (b == dirichlet) u[n] = 0;
        if (pin && first <= last) u[first++] = 0;
        ok = solve_general(u, g, first, last, diag, before, after);
      }
      if (!ok) {
        c->status = failed;
        return;
      }
      for (index i = 0; i <= nx; ++i) line[i] = u[i + first_node];
    }
}

}  // namespace
}  // namespace qel::core::pde

using namespace qel::core::pde;

#define QEL_PDE_NONUNIFORM(pair, code)                                                         \
  void qel_pdepl_s_ft_3d_z_##pair(qel_pde_stage_context* c) { ft_3d_z<float, code>(c, true); } \
  void qel_pdepl_s_inv_ft_3d_z_##pair(qel_pde_stage_context* c) {                              \
    ft_3d_z<float, code>(c, false);                                                            \
  }                                                                                            \
  void qel_pdepl_s_lu_nonuniform_3d_##pair(qel_pde_stage_context* c) {                         \
    lu_nonuniform_3d<float, code>(c);                                                          \
  }
QEL_PDE_NONUNIFORM(dd, dd)
QEL_PDE_NONUNIFORM(dn, dn)
QEL_PDE_NONUNIFORM(nd, nd)
QEL_PDE_NONUNIFORM(nn, nn)
QEL_PDE_NONUNIFORM(pp, pp)

void qel_pdepl_d_lu_sph_2d_dd(qel_pde_stage_context* c) { lu_sph_2d<double, dd>(c); }
void qel_pdepl_d_lu_sph_2d_pp(qel_pde_stage_context* c) { lu_sph_2d<double, pp>(c); }
void qel_pdepl_s_lu_sph_2d_dd(qel_pde_stage_context* c) { lu_sph_2d<float, dd>(c); }
void qel_pdepl_s_lu_sph_2d_pp(qel_pde_stage_context* c) { lu_sph_2d<float, pp>(c); }

#define QEL_PDE_STAGE_SET(p, R, pair, code)                                                     \
  void qel_pdepl_##p##_ft_2d_##pair(qel_pde_stage_context* c) { ft_2d<R, code>(c, true); }      \
  void qel_pdepl_##p##_inv_ft_2d_##pair(qel_pde_stage_context* c) { ft_2d<R, code>(c, false); } \
  void qel_pdepl_##p##_lu_2d_##pair(qel_pde_stage_context* c) { lu_2d<R, code>(c); }            \
  void qel_pdepl_##p##_ft_3d_x_##pair(qel_pde_stage_context* c) { ft_3d_x<R, code>(c, true); }  \
  void qel_pdepl_##p##_inv_ft_3d_x_##pair(qel_pde_stage_context* c) {                           \
    ft_3d_x<R, code>(c, false);                                                                 \
  }                                                                                             \
  void qel_pdepl_##p##_ft_3d_y_##pair(qel_pde_stage_context* c) { ft_3d_y<R, code>(c, true); }  \
  void qel_pdepl_##p##_inv_ft_3d_y_##pair(qel_pde_stage_context* c) {                           \
    ft_3d_y<R, code>(c, false);                                                                 \
  }                                                                                             \
  void qel_pdepl_##p##_lu_3d_##pair(qel_pde_stage_context* c) { lu_3d<R, code>(c); }
#define QEL_PDE_STAGE_PAIRS(p, R) \
  QEL_PDE_STAGE_SET(p, R, dd, dd) \
  QEL_PDE_STAGE_SET(p, R, dn, dn) \
  QEL_PDE_STAGE_SET(p, R, nd, nd) \
  QEL_PDE_STAGE_SET(p, R, nn, nn) \
  QEL_PDE_STAGE_SET(p, R, pp, pp)
QEL_PDE_STAGE_PAIRS(d, double)
QEL_PDE_STAGE_PAIRS(s, float)

void qel_pdepl_pl_get_max_thread(int64_t* threads, int64_t* stat) {
  *threads = qel::core::team_size();
  *stat = 0;
}
