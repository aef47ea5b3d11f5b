// The real symmetric products against a model of their steps, bit for bit: each row's sums in
// their lanes and folds, the mirrored updates in row order, and the unit diagonal where each member
// adds it. The inputs mix 1, -1 and the last bit of 1 over 40 binades, so that another order of the
// same additions shows in the result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qel/spblas.h"

namespace {

struct entry {
  long column;  // from 1
  double value;
};
using rows_of = std::vector<std::vector<entry>>;

enum class method {
  filtered,       // one pass, groups of 8 and a scalar tail (double), or masked groups of 16
  filtered_half,  // one pass, 8 lanes of floats summing rounded products, and a scalar tail
  full_row,       // two passes, the 64-bit integer form
  full_row_lp64,  // two passes, the 32-bit integer form
};

struct shape {
  bool lower, unit;
  int base;
  bool lp64;
};

template <class T>
T fold8(const T* p) {
  const T g0 = p[0] + p[4], g1 = p[1] + p[5], g2 = p[2] + p[6], g3 = p[3] + p[7];
  if constexpr (std::is_same_v<T, double>) return (g2 + g1) + (g3 + g0);
  return (g0 + g2) + (g1 + g3);
}

template <class T>
T fold16(const T* p) {
  T h[8];
  for (int j = 0; j < 8; ++j) h[j] = p[j] + p[j + 8];
  if constexpr (std::is_same_v<T, double>) return fold8(h);
  return ((h[7] + h[1]) + (h[5] + h[3])) + ((h[6] + h[0]) + (h[4] + h[2]));
}

template <class T>
T fold_lanes(const T* p) {
  if constexpr (std::is_same_v<T, double>) return fold8(p);
  return fold16(p);
}

template <class T>
method method_of(shape s) {
  if (s.base == 0 && s.unit) return s.lp64 ? method::full_row_lp64 : method::full_row;
  if (std::is_same_v<T, float> && s.lp64 && s.base == 1 && !s.unit) return method::filtered_half;
  return method::filtered;
}

/// y over rows first..last (from 1), x and y indexed by row - 1 - offset.
template <class T>
void model(shape s, const rows_of& a, long first, long last, long offset, T alpha, T beta,
           const std::vector<T>& x_all, std::vector<T>& y_all, long k) {
  const auto x = [&](long c) { return x_all[c - 1 - offset]; };
  const auto y = [&](long c) -> T& { return y_all[c - 1 - offset]; };
  for (long j = 0; j < k; ++j) y_all[j] = beta == 0 ? T{0} : beta * y_all[j];
  constexpr int W = std::is_same_v<T, double> ? 8 : 16;
  const method how = method_of<T>(s);
  for (long r = first; r <= last; ++r) {
    const auto& row = a[r - 1];
    const long n = static_cast<long>(row.size());
    const auto used = [&](long c) { return s.lower ? c < r : c > r; };
    const T t = alpha * x(r);
    const auto v = [&](long q) { return static_cast<T>(row[q].value); };
    const auto col = [&](long q) { return row[q].column; };
    const auto mirror = [&](long q) { y(col(q)) = std::fma(v(q), t, y(col(q))); };
    if (how == method::filtered || how == method::filtered_half) {
      const bool half = how == method::filtered_half;
      const bool scalar_tail = std::is_same_v<T, double> || half;
      const int lanes = half ? 8 : W;
      const long full = scalar_tail ? n / lanes * lanes : n;
      std::array<T, 16> P{};
      T tail = s.unit && std::is_same_v<T, double> ? x(r) : T{0};
      for (long q = 0; q < n; ++q) {
        const long c = col(q);
        const bool counts = used(c) || (!s.unit && c == r);
        if (!counts) continue;
        if (used(c)) mirror(q);
        if (q < full) {
          T& lane = P[q % lanes];
          lane = half ? lane + v(q) * x(c) : std::fma(v(q), x(c), lane);
        } else {
          tail = std::fma(x(c), v(q), tail);
        }
      }
      T sum = half ? fold8(P.data()) : fold_lanes(P.data());
      if (scalar_tail)
        sum = sum + tail;
      else if (s.unit)
        sum = sum + x(r);
      if (s.unit && n == 0 && !s.lp64) sum = x(r);
      y(r) = std::fma(alpha, sum, y(r));
      continue;
    }
    if (how == method::full_row) {
      if (n == 0) {
        y(r) = (std::fma(alpha, T{0}, y(r)) - T{0}) + t;
        continue;
      }
      std::array<T, 16> A{}, B{};
      long q = 0;
      for (; n - q >= 32; q += 32)
        for (int e = 0; e < 32; ++e) {
          // Doubles: groups of 8 into A, B, A, B. Floats: 16 into A, then 16 into B.
          const bool into_b = std::is_same_v<T, double> ? (e / 8) % 2 == 1 : e >= 16;
          T& lane = (into_b ? B : A)[e % W];
          lane = std::fma(v(q + e), x(col(q + e)), lane);
        }
      if constexpr (std::is_same_v<T, float>)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
      for (; q < n; ++q) A[q % W] = std::fma(v(q), x(col(q)), A[q % W]);
      if constexpr (std::is_same_v<T, double>)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
      y(r) = std::fma(alpha, fold_lanes(A.data()), y(r));
      std::array<T, 16> G{};
      for (q = 0; q < n; ++q) {
        if (used(col(q)))
          mirror(q);
        else
          G[q % W] = std::fma(x(col(q)), alpha * v(q), G[q % W]);
      }
      y(r) = (y(r) - fold_lanes(G.data())) + t;
      continue;
    }
    // The 32-bit integer form of the two passes.
    T S;
    if constexpr (std::is_same_v<T, double>) {
      std::array<T, 16> P{};
      for (long q = 0; q < n; ++q) P[q % 16] = std::fma(v(q), x(col(q)), P[q % 16]);
      S = fold16(P.data());
    } else {
      std::array<std::array<T, 16>, 4> blocks{};
      std::array<T, 16> E{};
      long q = 0;
      for (; n - q >= 64; q += 64)
        for (int e = 0; e < 64; ++e) {
          T& lane = blocks[e / 16][e % 16];
          lane = std::fma(v(q + e), x(col(q + e)), lane);
        }
      if (n >= 64)
        for (int j = 0; j < 16; ++j)
          E[j] = (blocks[0][j] + blocks[1][j]) + (blocks[2][j] + blocks[3][j]);
      for (; q < n; ++q) E[q % 16] = std::fma(v(q), x(col(q)), E[q % 16]);
      S = fold16(E.data());
    }
    if (n > 0) y(r) = std::fma(alpha, S, y(r));
    std::array<T, 16> Q{};
    for (long q = 0; q < n; ++q) {
      if (used(col(q)))
        mirror(q);
      else
        Q[q % W] = std::fma(x(col(q)), alpha * v(q), Q[q % W]);
    }
    y(r) = std::fma(alpha, x(r), y(r)) - fold_lanes(Q.data());
  }
}

template <class T, class I>
using kernel_fn = void(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                       const I*, const I*, const T*, T*, const T*);

template <class T>
T probe(std::mt19937_64& random) {
  constexpr int digits = std::numeric_limits<T>::digits;
  const T pattern[] = {1, -1, std::ldexp(T{1}, -digits), 1 + std::ldexp(T{1}, 1 - digits),
                       -std::ldexp(T{3}, -2)};
  const T m = pattern[random() % 5];
  return std::ldexp(m, static_cast<int>(random() % 41) - 20);
}

struct member_row {
  const char* name;
  shape s;
  bool is_double;
  void* kernel;
};

template <class T, class I>
void check(const member_row& m) {
  constexpr long order = 150;
  const long lengths[] = {0,  1,  5,  7,  8,  9,  15, 16, 17, 23, 31,  32,  33,
                          40, 47, 48, 63, 64, 65, 70, 95, 96, 97, 128, 129, 140};
  std::mt19937_64 random(42);
  rows_of a(order);
  for (long r = 1; r <= order; ++r) {
    long n = lengths[(r * 7) % std::size(lengths)];
    std::vector<long> columns(order);
    for (long c = 0; c < order; ++c) columns[c] = c + 1;
    std::shuffle(columns.begin(), columns.end(), random);
    // Mostly the used triangle, with the diagonal and some of the other triangle among them.
    std::vector<entry> row;
    for (long c : columns) {
      if (static_cast<long>(row.size()) == n) break;
      const bool used = m.s.lower ? c < r : c > r;
      if (used || c == r || random() % 8 == 0)
        row.push_back({c, static_cast<double>(probe<T>(random))});
    }
    a[r - 1] = row;
  }
  std::vector<T> x(order), y(order);
  for (auto& e : x) e = probe<T>(random);
  for (auto& e : y) e = probe<T>(random);
  const T alpha = static_cast<T>(1) + std::ldexp(T{1}, 3 - std::numeric_limits<T>::digits),
          beta = -0.75f;

  std::vector<I> columns, begins, ends;
  std::vector<T> values;
  for (const auto& row : a) {
    begins.push_back(static_cast<I>(values.size()));
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c - 1 + m.s.base));
      values.push_back(static_cast<T>(v));
    }
    ends.push_back(static_cast<I>(values.size()));
  }
  const bool relative = !m.s.lower && !m.s.unit;
  for (const auto& [first, last] : {std::pair{1L, order}, std::pair{37L, 111L}}) {
    const long offset = relative ? first - 1 : 0;
    const I f = static_cast<I>(first), l = static_cast<I>(last), k = static_cast<I>(order - offset);
    std::vector<T> want(y.begin() + offset, y.end()), got = want;
    std::vector<T> xs(x.begin() + offset, x.end());
    reinterpret_cast<kernel_fn<T, I>*>(m.kernel)(&f, &l, nullptr, &k, &alpha, values.data(),
                                                 columns.data(), begins.data(), ends.data(),
                                                 xs.data(), got.data(), &beta);
    std::vector<T> x_model = x;
    std::vector<T> y_model = y;
    {
      std::vector<T> window(y.begin() + offset, y.end());
      std::vector<T> xw(x.begin() + offset, x.end());
      model(m.s, a, first, last, offset, alpha, beta, xw, window, k);
      want = window;
    }
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(T)))
          << m.name << " slice " << first << ".." << last << " y[" << j + offset << "] " << want[j]
          << " vs " << got[j];
  }
}

#define QEL_MEMBER(prefix, p, T, base, layout, tri, diag, lp64)                                    \
  member_row {                                                                                     \
#prefix #p "csr" #base "ns" #tri #diag #layout "__mvout_par",                                  \
        {#tri[0] == 'l', #diag[0] == 'u', base, lp64 }, std::is_same_v < T, double>,               \
              reinterpret_cast < void*>(&prefix##p##csr##base##ns##tri##diag##layout##__mvout_par) \
  }
#define QEL_TRIANGLES(prefix, p, T, base, layout, lp64)   \
  QEL_MEMBER(prefix, p, T, base, layout, l, n, lp64),     \
      QEL_MEMBER(prefix, p, T, base, layout, l, u, lp64), \
      QEL_MEMBER(prefix, p, T, base, layout, u, n, lp64), \
      QEL_MEMBER(prefix, p, T, base, layout, u, u, lp64)
#define QEL_BASES(prefix, p, T, lp64) \
  QEL_TRIANGLES(prefix, p, T, 0, c, lp64), QEL_TRIANGLES(prefix, p, T, 1, f, lp64)

TEST(CsrMvOrder, RealSymmetricMembersFollowTheirSteps) {
  const member_row wide[] = {QEL_BASES(qel_spblas_avx512_kor_, d, double, false),
                             QEL_BASES(qel_spblas_avx512_kor_, s, float, false)};
  const member_row narrow[] = {QEL_BASES(qel_spblas_lp64_avx512_kor_, d, double, true),
                               QEL_BASES(qel_spblas_lp64_avx512_kor_, s, float, true)};
  for (const auto& m : wide) m.is_double ? check<double, int64_t>(m) : check<float, int64_t>(m);
  for (const auto& m : narrow) m.is_double ? check<double, int32_t>(m) : check<float, int32_t>(m);
}

// The skew members, real and complex.
template <class T>
struct cx {
  T re, im;
};
template <class T>
cx<T> operator+(cx<T> a, cx<T> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class T>
cx<T> operator-(cx<T> a, cx<T> b) {
  return {a.re - b.re, a.im - b.im};
}
/// p leading.
template <class T>
cx<T> times(cx<T> p, cx<T> q) {
  return {std::fma(p.re, q.re, -(p.im * q.im)), std::fma(p.re, q.im, p.im * q.re)};
}

template <class E>
struct skew_traits;
template <>
struct skew_traits<double> {
  static constexpr int W = 8, block = 32;
};
template <>
struct skew_traits<float> {
  static constexpr int W = 16, block = 32;
};
template <>
struct skew_traits<cx<float>> {
  static constexpr int W = 8, block = 32;
};
template <>
struct skew_traits<cx<double>> {
  static constexpr int W = 4, block = 16;
};

template <class E>
constexpr bool complex_v = !std::is_floating_point_v<E>;

template <class E>
E skew_fold(const E* t) {
  if constexpr (std::is_same_v<E, double>) {
    const E u0 = t[0] + t[4], u1 = t[1] + t[5], u2 = t[2] + t[6], u3 = t[3] + t[7];
    return (u1 + u2) + (u0 + u3);
  } else if constexpr (std::is_same_v<E, float>) {
    E h[8];
    for (int j = 0; j < 8; ++j) h[j] = t[j] + t[j + 8];
    return ((h[0] + h[6]) + (h[2] + h[4])) + ((h[1] + h[7]) + (h[3] + h[5]));
  } else if constexpr (std::is_same_v<E, cx<float>>) {
    E b[4];
    for (int j = 0; j < 4; ++j) b[j] = t[j] + t[j + 4];
    return (b[0] + b[2]) + (b[1] + b[3]);
  } else {
    return (t[0] + t[2]) + (t[1] + t[3]);
  }
}

template <class E>
void skew_model(bool lower, bool conjugated, const std::vector<std::vector<std::pair<long, E>>>& a,
                long first, long last, E alpha, E beta, const std::vector<E>& x, std::vector<E>& y,
                long k) {
  constexpr int W = skew_traits<E>::W, block = skew_traits<E>::block;
  constexpr bool cf = std::is_same_v<E, cx<float>>, cd = std::is_same_v<E, cx<double>>;
  for (long j = 0; j < k; ++j) {
    if constexpr (complex_v<E>)
      y[j] = beta.re == 0 && beta.im == 0 ? E{} : times(y[j], beta);
    else
      y[j] = beta == 0 ? E{} : beta * y[j];
  }
  const auto lane_add = [](E lane, E v, E xv, bool v_leads) {
    if constexpr (complex_v<E>)
      return lane + (v_leads ? times(v, xv) : times(xv, v));
    else
      return std::fma(xv, v, lane);
  };
  const auto value = [&](E v) {
    if constexpr (complex_v<E>)
      if (conjugated) v.im = -v.im;
    return v;
  };
  for (long i = first - 1; i < last; ++i) {
    std::vector<std::pair<long, E>> row = a[i];
    for (auto& entry : row) entry.second = value(entry.second);
    const long n = static_cast<long>(row.size());
    std::array<E, 16> A{}, B{};
    E R{};
    long q = 0;
    for (; n - q >= block; q += block)
      for (int e = 0; e < block; ++e) {
        const bool into_b = std::is_same_v<E, float> ? e >= 16 : (e / W) % 2 == 1;
        E& lane = (into_b ? B : A)[e % W];
        lane = lane_add(lane, row[q + e].second, x[row[q + e].first], !conjugated);
      }
    if constexpr (std::is_same_v<E, float>)
      if (n >= block)
        for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
    for (; q < n; ++q) {
      if constexpr (cd)
        R = lane_add(R, row[q].second, x[row[q].first], false);
      else
        A[q % W] = lane_add(A[q % W], row[q].second, x[row[q].first], false);
    }
    if constexpr (!std::is_same_v<E, float>)
      for (int j = 0; j < W; ++j) A[j] = A[j] + B[j];
    E S = skew_fold(A.data());
    if constexpr (cd) S = S + R;
    if constexpr (complex_v<E>)
      y[i] = y[i] + (cf ? times(alpha, S) : times(S, alpha));
    else
      y[i] = std::fma(alpha, S, y[i]);
    E ex;
    if constexpr (complex_v<E>)
      ex = cf ? times(alpha, x[i]) : times(x[i], alpha);
    else
      ex = alpha * x[i];
    std::array<E, 16> Q{};
    E Qs{};
    const long vectored = std::is_same_v<E, cx<float>> ? n / W * W : cd ? 0 : n;
    for (q = 0; q < n; ++q) {
      const long j = row[q].first;
      const E v = row[q].second;
      if (lower ? j < i : j > i) {
        if constexpr (complex_v<E>)
          y[j] = y[j] - times(v, ex);
        else
          y[j] = std::fma(-ex, v, y[j]);
        continue;
      }
      if constexpr (complex_v<E>) {
        if (q < vectored)
          Q[q % W] = Q[q % W] + times(x[j], times(v, alpha));
        else
          Qs = Qs + times(x[j], cf ? times(alpha, v) : times(v, alpha));
      } else {
        Q[q % W] = std::fma(x[j], alpha * v, Q[q % W]);
      }
    }
    E total;
    if constexpr (cd)
      total = Qs;
    else if constexpr (cf)
      total = vectored > 0 || conjugated ? skew_fold(Q.data()) + Qs : Qs;
    else
      total = skew_fold(Q.data());
    y[i] = y[i] - total;
  }
}

template <class E>
E skew_probe(std::mt19937_64& random) {
  if constexpr (complex_v<E>) {
    using T = decltype(E{}.re);
    const T re = probe<T>(random), im = probe<T>(random);
    return {re, im};
  } else {
    return probe<E>(random);
  }
}

template <class E, class T, class I>
void check_skew(const char* name, bool lower, bool conjugated, int base, void* kernel) {
  constexpr long order = 150;
  const long lengths[] = {0,  1,  3,  4,  5,  7,  8,  9,  15, 16, 17, 23,  31,
                          32, 33, 40, 47, 48, 63, 64, 65, 70, 95, 96, 128, 140};
  std::mt19937_64 random(43);
  std::vector<std::vector<std::pair<long, E>>> a(order);
  for (long i = 0; i < order; ++i) {
    const long n = lengths[(i * 7) % std::size(lengths)];
    std::vector<long> columns(order);
    for (long c = 0; c < order; ++c) columns[c] = c;
    std::shuffle(columns.begin(), columns.end(), random);
    for (long c : columns) {
      if (static_cast<long>(a[i].size()) == n) break;
      if ((lower ? c < i : c > i) || c == i || random() % 6 == 0)
        a[i].push_back({c, skew_probe<E>(random)});
    }
  }
  std::vector<E> x(order), y(order);
  for (auto& e : x) e = skew_probe<E>(random);
  for (auto& e : y) e = skew_probe<E>(random);
  E alpha, beta;
  if constexpr (complex_v<E>) {
    using R = decltype(E{}.re);
    alpha = {1 + std::ldexp(R{1}, 3 - std::numeric_limits<R>::digits), R{-0.375}};
    beta = {R{-0.75}, R{0.5} + std::ldexp(R{1}, -std::numeric_limits<R>::digits)};
  } else {
    alpha = 1 + std::ldexp(E{1}, 3 - std::numeric_limits<E>::digits);
    beta = E{-0.75};
  }
  std::vector<I> columns, begins, ends;
  std::vector<E> values;
  for (const auto& row : a) {
    begins.push_back(static_cast<I>(values.size()) + 5);
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c + base));
      values.push_back(v);
    }
    ends.push_back(static_cast<I>(values.size()) + 5);
  }
  for (const auto& [first, last] : {std::pair{1L, order}, std::pair{37L, 111L}}) {
    const I f = static_cast<I>(first), l = static_cast<I>(last), k = static_cast<I>(order);
    std::vector<E> got = y, want = y;
    reinterpret_cast<kernel_fn<T, I>*>(kernel)(
        &f, &l, nullptr, &k, reinterpret_cast<const T*>(&alpha),
        reinterpret_cast<T*>(values.data()), columns.data(), begins.data(), ends.data(),
        reinterpret_cast<const T*>(x.data()), reinterpret_cast<T*>(got.data()),
        reinterpret_cast<const T*>(&beta));
    skew_model(lower, conjugated, a, first, last, alpha, beta, x, want, k);
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(E)))
          << name << " slice " << first << ".." << last << " y[" << j << "]";
  }
}

#define QEL_SKEW(prefix, p, E, T, I, base, layout, op, tri)                                 \
  check_skew<E, T, I>(                                                                      \
      #prefix #p "csr" #base #op "a" #tri "_" #layout, #tri[0] == 'l', #op[0] == 'c', base, \
      reinterpret_cast<void*>(&prefix##p##csr##base##op##a##tri##_##layout##__mvout_par))
#define QEL_SKEWS_OF(prefix, p, E, T, I, op) \
  QEL_SKEW(prefix, p, E, T, I, 0, c, op, l); \
  QEL_SKEW(prefix, p, E, T, I, 0, c, op, u); \
  QEL_SKEW(prefix, p, E, T, I, 1, f, op, l); \
  QEL_SKEW(prefix, p, E, T, I, 1, f, op, u)
#define QEL_SKEWS(prefix, p, E, T, I) QEL_SKEWS_OF(prefix, p, E, T, I, n)

TEST(CsrMvOrder, SkewMembersFollowTheirSteps) {
  QEL_SKEWS(qel_spblas_avx512_kor_, d, double, double, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, s, float, float, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, c, cx<float>, qel_complex_float, int64_t);
  QEL_SKEWS(qel_spblas_avx512_kor_, z, cx<double>, qel_complex_double, int64_t);
  QEL_SKEWS_OF(qel_spblas_avx512_kor_, c, cx<float>, qel_complex_float, int64_t, c);
  QEL_SKEWS_OF(qel_spblas_avx512_kor_, z, cx<double>, qel_complex_double, int64_t, c);
  for (const char op : {'n', 'c'}) {
    const bool conjugated = op == 'c';
    const auto lower = conjugated ? &qel_spblas_lp64_avx512_kor_ccsr0cal_c__mvout_par
                                  : &qel_spblas_lp64_avx512_kor_ccsr0nal_c__mvout_par;
    const auto upper = conjugated ? &qel_spblas_lp64_avx512_kor_ccsr0cau_c__mvout_par
                                  : &qel_spblas_lp64_avx512_kor_ccsr0nau_c__mvout_par;
    check_skew<cx<float>, qel_complex_float, int32_t>("lp64 ccsr0?al", true, conjugated, 0,
                                                      reinterpret_cast<void*>(lower));
    check_skew<cx<float>, qel_complex_float, int32_t>("lp64 ccsr0?au", false, conjugated, 0,
                                                      reinterpret_cast<void*>(upper));
  }
}

// The complex symmetric members, operation n.
template <class R>
cx<R> reduce8(const cx<R>* w) {
  return ((w[0] + w[4]) + (w[2] + w[6])) + ((w[1] + w[5]) + (w[3] + w[7]));
}
template <class R>
cx<R> reduce4(const cx<R>* w) {
  return (w[0] + w[2]) + (w[1] + w[3]);
}

struct complex_shape {
  bool lower, unit;
  int base;
  bool lp64;
};

template <class R>
void complex_symmetric_model(complex_shape s,
                             const std::vector<std::vector<std::pair<long, cx<R>>>>& a, long first,
                             long last, long offset, cx<R> alpha, cx<R> beta,
                             const std::vector<cx<R>>& xs, std::vector<cx<R>>& ys, long k) {
  using E = cx<R>;
  constexpr bool single = std::is_same_v<R, float>;
  const auto x = [&](long c) { return xs[c - offset]; };  // c from 0
  const auto y = [&](long c) -> E& { return ys[c - offset]; };
  for (long j = 0; j < k; ++j) ys[j] = beta.re == 0 && beta.im == 0 ? E{} : times(ys[j], beta);
  for (long i = first - 1; i < last; ++i) {
    const auto& row = a[i];
    const long n = static_cast<long>(row.size());
    const auto used = [&](long c) { return s.lower ? c < i : c > i; };
    if (s.base == 0 && s.unit) {  // full row
      const E t = !single || (!s.lp64 && n < 8) ? times(x(i), alpha) : times(alpha, x(i));
      constexpr int W = single ? 8 : 4, block = 4 * W;
      std::array<E, 8> A{}, B{};
      E Q{};
      long q = 0;
      for (; n - q >= block; q += block)
        for (int e = 0; e < block; ++e) {
          E& lane = ((e / W) % 2 ? B : A)[e % W];
          lane = lane + times(row[q + e].second, x(row[q + e].first));
        }
      for (; q < n; ++q) {
        const E term = times(x(row[q].first), row[q].second);
        if constexpr (single)
          A[q % W] = A[q % W] + term;
        else
          Q = Q + term;
      }
      for (int l = 0; l < W; ++l) A[l] = A[l] + B[l];
      const E sum = single ? reduce8(A.data()) : reduce4(A.data()) + Q;
      y(i) = y(i) + (single ? times(alpha, sum) : times(sum, alpha));
      std::array<E, 8> G{};
      E C{};
      const long grouped = single ? n / 8 * 8 : 0;
      for (q = 0; q < n; ++q) {
        const auto [c, v] = row[q];
        if (used(c)) {
          y(c) = y(c) + times(v, t);
        } else if (q < grouped) {
          G[q % 8] = G[q % 8] + times(x(c), times(v, alpha));
        } else {
          C = C + times(x(c), single ? times(alpha, v) : times(v, alpha));
        }
      }
      if constexpr (single) C = reduce8(G.data()) + C;
      y(i) = s.lp64 ? (y(i) + t) - C : (y(i) - C) + t;
      continue;
    }
    const E t = single ? times(alpha, x(i)) : times(x(i), alpha);
    const bool grouped = single && (s.unit || s.lp64);
    const long in_groups = grouped ? n / 8 * 8 : 0;
    std::array<E, 8> S{};
    E sum = s.unit ? x(i) : E{};
    for (long q = 0; q < n; ++q) {
      const auto [c, v] = row[q];
      if (q < in_groups) {
        if (used(c)) {
          y(c) = y(c) + times(v, t);
          S[q % 8] = S[q % 8] + times(v, x(c));
        } else if (c == i && !s.unit) {
          S[q % 8] = S[q % 8] + times(v, x(i));
        }
        continue;
      }
      if (used(c)) {
        y(c) = y(c) + (single ? times(t, v) : times(v, t));
        sum = sum + (single && s.lp64 ? times(x(c), v) : times(v, x(c)));
      } else if (c == i && !s.unit) {
        sum = sum + times(x(i), v);
      }
    }
    if (grouped) sum = reduce8(S.data()) + sum;
    y(i) = y(i) + (single ? times(alpha, sum) : times(sum, alpha));
  }
}

template <class R, class I>
void check_complex_symmetric(const char* name, complex_shape s, void* kernel) {
  using E = cx<R>;
  using T = std::conditional_t<std::is_same_v<R, float>, qel_complex_float, qel_complex_double>;
  constexpr long order = 150;
  const long lengths[] = {0,  1,  3,  4,  5,  7,  8,  9,  15, 16, 17, 23,  31,
                          32, 33, 40, 47, 48, 63, 64, 65, 70, 95, 96, 128, 140};
  std::mt19937_64 random(44);
  std::vector<std::vector<std::pair<long, E>>> a(order);
  for (long i = 0; i < order; ++i) {
    const long n = lengths[(i * 7) % std::size(lengths)];
    std::vector<long> columns(order);
    for (long c = 0; c < order; ++c) columns[c] = c;
    std::shuffle(columns.begin(), columns.end(), random);
    for (long c : columns) {
      if (static_cast<long>(a[i].size()) == n) break;
      if ((s.lower ? c < i : c > i) || c == i || random() % 6 == 0)
        a[i].push_back({c, skew_probe<E>(random)});
    }
  }
  std::vector<E> x(order), y(order);
  for (auto& e : x) e = skew_probe<E>(random);
  for (auto& e : y) e = skew_probe<E>(random);
  const E alpha{1 + std::ldexp(R{1}, 3 - std::numeric_limits<R>::digits), R{-0.375}},
      beta{R{-0.75}, R{0.5} + std::ldexp(R{1}, -std::numeric_limits<R>::digits)};
  std::vector<I> columns, begins, ends;
  std::vector<E> values;
  for (const auto& row : a) {
    begins.push_back(static_cast<I>(values.size()) + 3);
    for (const auto& [c, v] : row) {
      columns.push_back(static_cast<I>(c + s.base));
      values.push_back(v);
    }
    ends.push_back(static_cast<I>(values.size()) + 3);
  }
  const bool relative = !s.lower && !s.unit;
  for (const auto& [first, last] : {std::pair{1L, order}, std::pair{37L, 111L}}) {
    const long offset = relative ? first - 1 : 0;
    const I f = static_cast<I>(first), l = static_cast<I>(last), k = static_cast<I>(order - offset);
    std::vector<E> xs(x.begin() + offset, x.end()), got(y.begin() + offset, y.end()), want = got;
    reinterpret_cast<kernel_fn<T, I>*>(kernel)(
        &f, &l, nullptr, &k, reinterpret_cast<const T*>(&alpha),
        reinterpret_cast<T*>(values.data()), columns.data(), begins.data(), ends.data(),
        reinterpret_cast<const T*>(xs.data()), reinterpret_cast<T*>(got.data()),
        reinterpret_cast<const T*>(&beta));
    complex_symmetric_model(s, a, first, last, offset, alpha, beta, xs, want, k);
    for (long j = 0; j < k; ++j)
      EXPECT_EQ(0, std::memcmp(&want[j], &got[j], sizeof(E)))
          << name << " slice " << first << ".." << last << " y[" << j + offset << "] ("
          << want[j].re << ", " << want[j].im << ") vs (" << got[j].re << ", " << got[j].im << ")";
  }
}

#define QEL_CSYM(prefix, p, R, I, base, layout, tri, diag, lp64) \
  check_complex_symmetric<R, I>(                                 \
      #prefix #p "csr" #base "ns" #tri #diag #layout,            \
      {#tri[0] == 'l', #diag[0] == 'u', base, lp64},             \
      reinterpret_cast<void*>(&prefix##p##csr##base##ns##tri##diag##layout##__mvout_par))
#define QEL_CSYM_BASE(prefix, p, R, I, base, layout, lp64) \
  QEL_CSYM(prefix, p, R, I, base, layout, l, n, lp64);     \
  QEL_CSYM(prefix, p, R, I, base, layout, l, u, lp64);     \
  QEL_CSYM(prefix, p, R, I, base, layout, u, n, lp64);     \
  QEL_CSYM(prefix, p, R, I, base, layout, u, u, lp64)

TEST(CsrMvOrder, ComplexSymmetricMembersFollowTheirSteps) {
  QEL_CSYM_BASE(qel_spblas_avx512_kor_, c, float, int64_t, 0, c, false);
  QEL_CSYM_BASE(qel_spblas_avx512_kor_, c, float, int64_t, 1, f, false);
  QEL_CSYM_BASE(qel_spblas_avx512_kor_, z, double, int64_t, 0, c, false);
  QEL_CSYM_BASE(qel_spblas_avx512_kor_, z, double, int64_t, 1, f, false);
  QEL_CSYM_BASE(qel_spblas_lp64_avx512_kor_, c, float, int32_t, 0, c, true);
}

}  // namespace
