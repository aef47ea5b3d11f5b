// The direct solves of a box solve: one tridiagonal system per mode along a line. A mode with the
// diagonal d solves
//   -u[j-1] + d u[j] - u[j+1] = F[j],
// with no unknown at a Dirichlet end, (d/2) u[0] - u[1] = F[0] at a Neumann end, and a cyclic
// system on 0..n-1 for a periodic pair.
#pragma once

#include "core/pde/lines.h"

namespace qel::core::pde {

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

}  // namespace qel::core::pde
