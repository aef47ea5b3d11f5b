// A square matrix in place: the engine transforms its rows, and transpositions turn the columns
// into rows.
#include "dft/plans/square.h"
#include "trans/kernels/square.h"

namespace qel::dft::plans {

template <class T>
void transpose_square(member me, index n, T* matrix, index pitch) {
  // The members' shares complete the transposition only together, so each must pass the same
  // matrix, side and pitch.
  trans::transpose_tile_bands(n, matrix, pitch, std::int32_t(me.rank), std::int32_t(me.count));
}

template void transpose_square(member, index, cfloat*, index);
template void transpose_square(member, index, cdouble*, index);

namespace {

template <class T>
class square_2d_plan {
 public:
  // The transposition works on whole tiles, so the side must be a multiple of one: with 8 lanes,
  // 64 passes and 60 does not.
  static bool applies(const dft_descriptor& d) {
    return is_plain_in_place(d) && has_contiguous_rows(d, 2) && dim_of(d, 1).length == d.length0 &&
           d.length0 % square_rows<T>::tile == 0;
  }

  dft_status build(dft_descriptor& d) {
    const dft_status status = rows_.build(d.length0, dim_of(d, 1).in_stride);
    const index group = processor_threads(d);
    // With 10 threads in groups of 4 the load is 13, so 13 / 4 of a row's bytes are compared with
    // the first cache. Beyond it 8 threads run, otherwise 10, unless the side has fewer bands of
    // tiles.
    threads_ = rows_.team_size(d.thread_count, group, d.thread_count + group - 1);
    return status;
  }

  dft_status transform(const dft_descriptor& d, direction way, const T*, T* data) const {
    return run(d.env->parallel_run_d, threads_, [&](member me) {
      const auto transform = [&] { return rows_.transform(me, way, data); };
      const auto transpose = [&] { rows_.transpose(me, data); };
      // Each stage reads what other members wrote in the one before. The second transposition
      // restores the natural order.
      return in_stages(me, transform, transpose, transform, transpose);
    });
  }

 private:
  square_rows<T> rows_;
  index threads_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::square_inplace_2d = candidate_of<T, square_2d_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::square_inplace_2d;
template const dft_plan_candidate candidates<cdouble>::square_inplace_2d;

}  // namespace qel::dft::plans
