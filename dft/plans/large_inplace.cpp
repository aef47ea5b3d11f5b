// One long vector whose length is a square, in place: the rows of the square matrix, between
// transpositions, and the twiddles of a row before its second transform.
#include "dft/plans/square.h"

namespace qel::dft::plans {
namespace {

/// One long vector whose length is a square, by the six-step algorithm.
template <class T>
class six_step_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    constexpr index shortest = is_single<T> ? 65'536 : 16'384;
    const index side = side_of(d);
    return is_plain_in_place(d) && has_contiguous_rows(d, 1) && !is_inner(d) &&
           d.thread_count >= 2 && d.length0 >= shortest && side * side == d.length0 &&
           side % square_rows<T>::tile == 0;
  }

  dft_status build(dft_descriptor& d) {
    const index side = side_of(d), group = max<index>(processor_threads(d) / 4, 1);
    const dft_status status =
        first_failure({rows_.build(side, side), twiddles_.build(d, d.length0, side, side)});
    limit_threads(d, rows_.team_size(d.thread_count, group, round_up(d.thread_count, group)));
    return status;
  }

  dft_status transform(const dft_descriptor& d, direction way, const T*, T* data) const {
    return run(d.env->parallel_run_d, d.thread_count, [&](member me) {
      const auto transpose = [&] { rows_.transpose(me, data); };
      const auto first = [&] { return rows_.transform(me, way, data); };
      const auto second = [&] { return rows_.transform(me, way, data, &twiddles_); };
      return in_stages(me, transpose, first, transpose, second, transpose);
    });
  }

 private:
  static index side_of(const dft_descriptor& d) { return index(sqrt(double(d.length0))); }

  square_rows<T> rows_;
  matrix_twiddles<real_t<T>> twiddles_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::large_inplace_1d = candidate_of<T, six_step_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::large_inplace_1d;
template const dft_plan_candidate candidates<cdouble>::large_inplace_1d;

}  // namespace qel::dft::plans
