// One root sigma of the secular equation of the divide-and-conquer SVD,
//
//   f(sigma) = 1/rho + sum_j z_j^2 / ((d_j - sigma)(d_j + sigma)) = 0,
//
// by rational interpolation in the squared domain from a two-pole or a three-pole model, kept
// inside a bracket, with Newton's step as the fallback. delta_j = d_j - sigma and work_j = d_j +
// sigma are kept from an origin pole so that neither cancels, and follow every step a vector at a
// time; the sums that evaluate f are scalar and in a fixed order, which decides their bits.
//
// Both types share one order of arithmetic: each fma below is part of it, and no other product is
// fused into a sum.
#pragma once

#include <cmath>

#include "qel/core/lapack.h"
#include "support/sweep.h"

namespace qel::lapack {

using simd::vec;

// The core's services, by type.
QEL_INLINE float epsilon_of(float) { return qel_lapack_slamch("Epsilon"); }
QEL_INLINE double epsilon_of(double) { return qel_lapack_dlamch("Epsilon"); }
QEL_INLINE void two_pole_root(const index* i, const float* d, const float* z, float* delta,
                              const float* rho, float* sigma, float* work) {
  qel_lapack_slasd5(i, d, z, delta, rho, sigma, work);
}
QEL_INLINE void two_pole_root(const index* i, const double* d, const double* z, double* delta,
                              const double* rho, double* sigma, double* work) {
  qel_lapack_dlasd5(i, d, z, delta, rho, sigma, work);
}
QEL_INLINE void three_pole_step(const index* iteration, const index* from_left, const float* c,
                                const float* dd, const float* zz, const float* w, float* eta,
                                index* info) {
  qel_lapack_slaed6(iteration, from_left, c, dd, zz, w, eta, info);
}
QEL_INLINE void three_pole_step(const index* iteration, const index* from_left, const double* c,
                                const double* dd, const double* zz, const double* w, double* eta,
                                index* info) {
  qel_lapack_dlaed6(iteration, from_left, c, dd, zz, w, eta, info);
}

/// work_j := (d_j + origin) + offset, delta_j := (d_j - origin) - offset.
template <class R>
QEL_INLINE void set_up_from(index n, const R* d, R origin, R offset, R* delta, R* work) {
  const vec<R> o = simd::broadcast(origin), t = simd::broadcast(offset);
  sweep<R, 2>(0, n, [&](index j, auto lanes) QEL_LAMBDA {
    const vec<R> dj = simd::load(d + j, lanes);
    simd::store(work + j, (dj + o) + t, lanes);
    simd::store(delta + j, (dj - o) - t, lanes);
  });
}

/// work_j := eta + work_j, delta_j := delta_j - eta.
template <class R>
QEL_INLINE void step_by(index n, R eta, R* delta, R* work) {
  const vec<R> e = simd::broadcast(eta);
  sweep<R, 2>(0, n, [&](index j, auto lanes) QEL_LAMBDA {
    simd::store(work + j, e + simd::load(work + j, lanes), lanes);
    simd::store(delta + j, simd::load(delta + j, lanes) - e, lanes);
  });
}

template <class R>
QEL_INLINE R squared(R x) {
  return x * x;
}

constexpr index secular_iteration_limit = 400;

/// The root above the last pole, from origin d_n.
template <class R>
index last_secular_root(index n, const R* d, const R* z, R* delta, R rho, R* sigma_out, R* work) {
  const R eps = epsilon_of(R{}), rhoinv = 1 / rho;
  const R dn = d[n - 1], dm = d[n - 2], zn2 = z[n - 1] * z[n - 1], zm2 = z[n - 2] * z[n - 2];
  const R half = rho * R(0.5);
  set_up_from(n, d, dn, half / (dn + std::sqrt(std::fma(dn, dn, half))), delta, work);
  R psi0 = 0;
  for (index j = 0; j < n - 2; ++j) psi0 = psi0 + (z[j] * z[j]) / (delta[j] * work[j]);
  R qc = rhoinv + psi0;
  R w = (qc + zm2 / (delta[n - 2] * work[n - 2])) + zn2 / (work[n - 1] * delta[n - 1]);

  const R delsq = (dn - dm) * (dm + dn);
  R qa = std::fma(-delsq, qc, zm2) + zn2, qb = delsq * zn2;
  const R disc = std::sqrt(std::fma(qa, qa, qc * (qb * 4)));
  const R tau2 = qa < 0 ? (qb + qb) / (disc - qa) : (qa + disc) / (qc + qc);
  R tau;
  if (w <= 0) {
    const R s = std::sqrt(rho + dn * dn);
    const R bound = zm2 / ((dm + s) * ((dn - dm) + rho / (s + dn))) + zn2 / rho;
    tau = qc <= bound ? rho : tau2 / (dn + std::sqrt(dn * dn + tau2));
  } else {
    tau = tau2 / (dn + std::sqrt(std::fma(dn, dn, tau2)));
  }
  R sigma = dn + tau;
  *sigma_out = sigma;
  set_up_from(n, d, dn, tau, delta, work);

  R psi, dpsi, phi, dphi, err, dtnsq;
  // The sums are local while they run: kept in the captured values, every step would store them,
  // since they might alias delta and work.
  const auto evaluate = [&] {
    R s = 0, ds = 0, e = 0;
    for (index j = 0; j < n - 1; ++j) {
      const R t = z[j] / (delta[j] * work[j]);
      s = std::fma(t, z[j], s);
      ds = std::fma(t, t, ds);
      e = s + e;
    }
    psi = s, dpsi = ds, err = std::abs(e);
    dtnsq = work[n - 1] * delta[n - 1];
    const R t = z[n - 1] / dtnsq;
    phi = t * z[n - 1];
    dphi = t * t;
    w = (rhoinv + phi) + psi;
    err = (std::fma(-(phi + psi), R(8), err) - phi) + rhoinv;
  };
  const auto advance = [&](R eta) {
    sigma = sigma + eta;
    *sigma_out = sigma;
    step_by(n, eta, delta, work);
    evaluate();
  };
  evaluate();
  for (index iteration = 2; iteration <= secular_iteration_limit; ++iteration) {
    if (eps * err >= std::abs(w)) return 0;
    const bool first = iteration == 2;
    const R dtnsq1 = work[n - 2] * delta[n - 2];
    qc = std::fma(-dphi, dtnsq, std::fma(-dpsi, dtnsq1, w));
    qa = std::fma(dtnsq1 + dtnsq, w, -((dtnsq1 * dtnsq) * (dpsi + dphi)));
    qb = w * (dtnsq1 * dtnsq);
    if (first && qc < 0) qc = std::abs(qc);
    R eta;
    if (first && qc == 0) {
      eta = rho - sigma * sigma;
    } else {
      const R r = std::sqrt(std::abs(std::fma(qa, qa, -((qb * 4) * qc))));
      eta = qa >= 0 ? (qa + r) / (qc + qc) : (qb + qb) / (qa - r);
    }
    if (w * eta > 0) eta = -(w / (dpsi + dphi));
    if (first) {
      if (eta - dtnsq > rho) eta = dtnsq + rho;
      eta = eta / (sigma + std::sqrt(eta + sigma * sigma));
    } else {
      if (eta - dtnsq <= 0) eta = eta * R(0.5);
      eta = eta / (sigma + std::sqrt(std::fma(sigma, sigma, eta)));
    }
    advance(eta);
  }
  return 1;
}

/// The root between d_i and d_{i+1} (i counts from 1), from whichever of the two is nearer.
template <class R>
index interior_secular_root(index n, index i, const R* d, const R* z, R* delta, R rho, R* sigma_out,
                            R* work) {
  const R eps = epsilon_of(R{}), rhoinv = 1 / rho;
  const index ip = i - 1, iq = i;  // d_i and d_{i+1}, from 0
  const R di = d[ip], dj = d[iq], zi = z[ip], zj = z[iq];
  const R delsq = (dj - di) * (dj + di), delsq2 = delsq * R(0.5);
  const R sq2 = std::sqrt(std::fma(di, di, dj * dj) * R(0.5));
  set_up_from(n, d, di, delsq2 / (sq2 + di), delta, work);
  R psi0 = 0, phi0 = 0;
  for (index j = 0; j < ip; ++j) psi0 = psi0 + (z[j] * z[j]) / (work[j] * delta[j]);
  for (index j = n - 1; j > iq; --j) phi0 = phi0 + (z[j] * z[j]) / (work[j] * delta[j]);
  R qc = (rhoinv + psi0) + phi0;
  R w = (qc + (zi * zi) / (work[ip] * delta[ip])) + (zj * zj) / (work[iq] * delta[iq]);

  bool geometric = false;
  const bool from_left = w > 0;
  R lower, upper, tau;
  if (from_left) {
    lower = 0, upper = delsq2 / (sq2 + di);
    const R qa = std::fma(qc, delsq, zi * zi) + zj * zj, qb = delsq * (zi * zi);
    const R r = std::sqrt(std::abs(std::fma(qa, qa, -(qc * (qb * 4)))));
    const R tau2 = qa > 0 ? (qb + qb) / (qa + r) : (qa - r) / (qc + qc);
    tau = tau2 / (di + std::sqrt(std::fma(di, di, tau2)));
    const R se = std::sqrt(eps);
    if (dj * se >= di && se >= std::abs(zi) && di > 0) {
      tau = di * 10 < upper ? di * 10 : upper;
      geometric = true;
    }
  } else {
    lower = -(delsq2 / (dj + sq2)), upper = 0;
    const R qa = std::fma(delsq, qc, -(zi * zi)) - zj * zj, qb = delsq * (zj * zj);
    const R r = std::sqrt(std::abs(std::fma(qa, qa, qc * (qb * 4))));
    const R tau2 = qa < 0 ? (qb + qb) / (qa - r) : -((qa + r) / (qc + qc));
    tau = tau2 / (dj + std::sqrt(std::abs(dj * dj + tau2)));
  }
  const index o = from_left ? ip : iq;  // the origin, from 0
  R sigma = d[o] + tau;
  *sigma_out = sigma;
  set_up_from(n, d, d[o], tau, delta, work);

  R psi, dpsi, phi, dphi, err, dw;
  bool three_pole = false, first_evaluation = true;
  // The sums are local while they run, as in the last root's evaluation.
  const auto evaluate = [&] {
    R s = 0, ds = 0, e = 0;
    for (index j = 0; j < o; ++j) {
      const R t = z[j] / (work[j] * delta[j]);
      s = std::fma(t, z[j], s);
      ds = std::fma(t, t, ds);
      e = e + s;
    }
    psi = s, dpsi = ds, e = std::abs(e);
    s = ds = 0;
    for (index j = n - 1; j > o; --j) {
      const R t = z[j] / (work[j] * delta[j]);
      s = std::fma(t, z[j], s);
      ds = std::fma(t, t, ds);
      e = e + s;
    }
    phi = s, dphi = ds, err = e;
    w = (rhoinv + phi) + psi;
    if (first_evaluation) {
      three_pole = (from_left ? w < 0 : w > 0) && o != 0 && o != n - 1;
      first_evaluation = false;
    }
    const R t = z[o] / (work[o] * delta[o]);
    dw = std::fma(t, t, dpsi + dphi);
    const R tz = t * z[o];
    w = w + tz;
    err = std::fma(std::abs(tz), R(3), std::fma(phi - psi, R(8), err) + (rhoinv + rhoinv));
  };

  bool swap = false;
  // The step of the two-pole model; `direct_first` marks the first step when it was chosen at the
  // start rather than as the fallback of a failed three-pole step.
  const auto two_pole_step = [&](bool direct_first) {
    const R dtisq = work[ip] * delta[ip], dtipsq = work[iq] * delta[iq];
    if (swap) {
      const R t = z[o] / (work[o] * delta[o]);
      (from_left ? dpsi : dphi) += t * t;
      qc = std::fma(-dtipsq, dphi, std::fma(-dtisq, dpsi, w));
    } else if (from_left) {
      qc = std::fma(squared(zi / dtisq), delsq, std::fma(-dtipsq, dw, w));
    } else {
      qc = std::fma(-squared(zj / dtipsq), delsq, std::fma(-dtisq, dw, w));
    }
    R qa = std::fma(dtisq + dtipsq, w, -(dw * (dtisq * dtipsq)));
    const R qb = w * (dtisq * dtipsq);
    if (qc == 0) {
      if (qa == 0) {
        if (swap)
          qa = std::fma(dtisq * dtisq, dpsi, (dtipsq * dtipsq) * dphi);
        else if (from_left && direct_first)
          qa = std::fma(dtipsq * dtipsq, dpsi + dphi, zi * zi);
        else if (from_left)
          qa = std::fma(zi, zi, (dtipsq * dtipsq) * (dpsi + dphi));
        else
          qa = std::fma(zj, zj, (dtisq * dtisq) * (dpsi + dphi));
      }
      return qb / qa;
    }
    const R r = std::sqrt(std::abs(std::fma(qa, qa, -((qb * 4) * qc))));
    return qa <= 0 ? (qa - r) / (qc + qc) : (qb + qb) / (qa + r);
  };
  R zz[3] = {0, z[o] * z[o], 0};
  const auto model_step = [&](index iteration, index& info) {
    if (!three_pole) return two_pole_step(iteration == 2);
    const R dtiim = work[o - 1] * delta[o - 1], dtiip = work[o + 1] * delta[o + 1];
    const R temp = (rhoinv + psi) + phi, dsum = dpsi + dphi;
    if (swap) {
      qc = std::fma(-dtiip, dphi, std::fma(-dtiim, dpsi, temp));
      zz[0] = (dtiim * dtiim) * dpsi;
      zz[2] = (dtiip * dtiip) * dphi;
    } else if (from_left) {
      const R t1 = squared(z[o - 1] / dtiim);
      qc = std::fma(-t1, (d[o - 1] - d[o + 1]) * (d[o - 1] + d[o + 1]),
                    std::fma(-dsum, dtiip, temp));
      zz[0] = z[o - 1] * z[o - 1];
      zz[2] = dpsi < t1 ? (dtiip * dtiip) * dphi : (dtiip * dtiip) * ((dpsi - t1) + dphi);
    } else {
      const R t1 = squared(z[o + 1] / dtiip);
      qc = std::fma(-t1, (-(d[o - 1] - d[o + 1])) * (d[o - 1] + d[o + 1]),
                    std::fma(-dsum, dtiim, temp));
      zz[0] = dphi < t1 ? dpsi * (dtiim * dtiim) : (dtiim * dtiim) * (dpsi + (dphi - t1));
      zz[2] = z[o + 1] * z[o + 1];
    }
    const R dd[3] = {dtiim, work[o] * delta[o], dtiip};
    const index left = from_left ? 1 : 0;
    R eta = 0;
    three_pole_step(&iteration, &left, &qc, dd, zz, &w, &eta, &info);
    if (info == 0) return eta;
    info = 0;
    three_pole = false;
    return two_pole_step(false);
  };

  evaluate();
  index info = 0;
  for (index iteration = 2; iteration <= secular_iteration_limit; ++iteration) {
    if (eps * err >= std::abs(w)) return 0;
    if (w <= 0)
      lower = lower > tau ? lower : tau;
    else
      upper = upper < tau ? upper : tau;
    R eta = model_step(iteration, info);
    if (w * eta >= 0) eta = -(w / dw);
    eta = eta / (sigma + std::sqrt(std::fma(sigma, sigma, eta)));
    R next = tau + eta;
    if (next > upper || lower > next) {
      eta = w < 0 ? (upper - tau) * R(0.5) : (lower - tau) * R(0.5);
      if (geometric) {
        if (w < 0 && tau > 0) eta = std::sqrt(tau * upper) - tau;
        if (!(w < 0) && lower > 0) eta = std::sqrt(tau * lower) - tau;
      }
      next = tau + eta;
    }
    sigma = sigma + eta;
    *sigma_out = sigma;
    step_by(n, eta, delta, work);
    const R prev_w = w;
    tau = next;
    evaluate();
    if (iteration == 2)
      swap = from_left ? -w > std::abs(prev_w) / 10 : w > std::abs(prev_w) / 10;
    else if (w * prev_w > 0 && std::abs(w) > std::abs(prev_w) / 10)
      swap = !swap;
  }
  return 1;
}

/// The root of index i (from 1) with delta and work; returns 0, or 1 at the iteration limit.
template <class R>
index secular_root(index n, index i, const R* d, const R* z, R* delta, R rho, R* sigma, R* work) {
  if (n == 1) {
    *sigma = std::sqrt(std::fma(d[0], d[0], (z[0] * rho) * z[0]));
    delta[0] = 1, work[0] = 1;
    return 0;
  }
  if (n == 2) {
    two_pole_root(&i, d, z, delta, &rho, sigma, work);
    return 0;
  }
  if (i == n) return last_secular_root(n, d, z, delta, rho, sigma, work);
  return interior_secular_root(n, i, d, z, delta, rho, sigma, work);
}

}  // namespace qel::lapack
