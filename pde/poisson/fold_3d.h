// The boundary values of the six faces of a 3-D box, folded into the right-hand side: faces x,
// then y, then z, the start face before the end face, then every point of a Neumann face halved
// once per face.
#pragma once

#include "pde/poisson/parameters.h"

namespace qel::pde {

/// Point (i, j, k) of the grid, x fastest.
template <class R>
struct grid_3d {
  R* f;
  index nx, ny, nz;
  R& operator()(index i, index j, index k) const { return f[i + (nx + 1) * (j + (ny + 1) * k)]; }
  index points() const { return (nx + 1) * (ny + 1) * (nz + 1); }
};

/// Per face: the weight of a Dirichlet value at the inner neighbour, and the weight b of a
/// Neumann value, which an x or y face adds as 2b g (b times the two nearest values at the edges
/// with the z faces) and a z face as 2b g everywhere.
template <class R>
struct face_weights {
  R dirichlet[6], neumann[6];
};

/// With `unknowns_only` the arrays hold no D points: a D face's term goes to the first or last
/// point of the direction, and nothing is zeroed. A term that lands on the opposite face's row,
/// which is N and halved, is added twice.
template <class R>
void fold_faces(grid_3d<R> u, const R* const* faces, const index* ints, const face_weights<R>& w,
                bool unknowns_only) {
  const index n[3] = {u.nx, u.ny, u.nz};
  for (int face = 0; face < 6; ++face) {
    const index code = ints[first_side + face];
    if (code != dirichlet && code != neumann) continue;
    const int d = face / 2;
    const bool end = face % 2 == 1;
    const int a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;  // the face's directions, a fastest
    const index plane = end ? n[d] : 0;
    const index inner = unknowns_only ? plane : end ? n[d] - 1 : 1;
    const index opposite = end ? 0 : n[d];
    const bool doubled = inner == opposite && ints[first_side + (face ^ 1)] == neumann;
    const R* g = faces[face];
    const auto point = [&](index along, index pa, index pb) -> R& {
      index p[3];
      p[d] = along, p[a] = pa, p[b] = pb;
      return u(p[0], p[1], p[2]);
    };
    for (index pb = 0; pb <= n[b]; ++pb)
      for (index pa = 0; pa <= n[a]; ++pa) {
        const R value = g[pa + (n[a] + 1) * pb];
        if (code == dirichlet) {
          if (!unknowns_only) point(plane, pa, pb) = 0;
          const R term = w.dirichlet[face] * value;
          point(inner, pa, pb) += doubled ? term + term : term;
        } else if (d == 2) {
          point(plane, pa, pb) += R(2) * w.neumann[face] * value;
        } else {
          // The edges with the z faces take the two nearest values along z.
          const R nz_value = pb == 0      ? value + g[pa + (n[a] + 1)]
                             : pb == n[b] ? value + g[pa + (n[a] + 1) * (pb - 1)]
                                          : R(2) * value;
          point(plane, pa, pb) += w.neumann[face] * nz_value;
        }
      }
  }
  for (int face = 0; face < 6; ++face) {
    if (ints[first_side + face] != neumann) continue;
    const int d = face / 2;
    const index at = face % 2 == 0 ? 0 : n[d];
    for (index k = 0; k <= u.nz; ++k)
      for (index j = 0; j <= u.ny; ++j)
        for (index i = 0; i <= u.nx; ++i)
          if ((d == 0 ? i : d == 1 ? j : k) == at) u(i, j, k) *= R(0.5);
  }
}

/// Zeroes the elements 0, n (and n/2, n/2 + 1 if periodic) of a spectrum area.
template <class R>
void clear_ends(R* area, index n, bool periodic_pair) {
  if (!periodic_pair) {
    area[0] = area[n] = 0;
  } else {
    area[0] = area[n / 2] = area[n / 2 + 1] = 0;
  }
}

/// The values of the D faces, in the order of the faces, a later face winning on shared edges.
template <class R>
void write_dirichlet_faces(grid_3d<R> u, const R* const* faces, const index* ints) {
  const index n[3] = {u.nx, u.ny, u.nz};
  for (int face = 0; face < 6; ++face) {
    if (ints[first_side + face] != dirichlet) continue;
    const int d = face / 2, a = d == 0 ? 1 : 0, b = d == 2 ? 1 : 2;
    const index plane = face % 2 == 0 ? 0 : n[d];
    for (index pb = 0; pb <= n[b]; ++pb)
      for (index pa = 0; pa <= n[a]; ++pa) {
        index p[3];
        p[d] = plane, p[a] = pa, p[b] = pb;
        u(p[0], p[1], p[2]) = faces[face][pa + (n[a] + 1) * pb];
      }
  }
}

}  // namespace qel::pde
