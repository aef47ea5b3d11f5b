/*
 * Turns a setup into a task for the library and, separately, into the answer that task should
 * give. A layout derives strides and storage size from a shape and a signed step, and a setup maps
 * its window onto places in the full result. make_task expresses that window as edits of a new
 * task, while defined_result adds up all products in a full array and copies the window out of it.
 * Both rely on the same place and zshape, so a change there moves the request and the expected
 * answer together.
 */
#include "tests/conv/scene.h"

namespace qel::test {

void for_each_point(const point& shape, const std::function<void(const point&)>& visit) {
  point j(shape.size());
  // The inner loop carries like an odometer and leaves d at the first dimension that did not wrap;
  // if all wrap, d reaches the rank and the walk ends. Extents must be at least 1, and an empty
  // shape gets no visit.
  for (std::size_t d = 0; d < j.size();) {
    visit(j);
    for (d = 0; d < j.size() && ++j[d] == shape[d]; ++d) j[d] = 0;
  }
}

layout::layout(const point& sizes, int32_t step) : shape(sizes) {
  for (const int32_t size : shape) {
    // For shape {3, 4} and step 2 the strides are 2 and 10 and the span grows from 1 to 5 to 35.
    // Step 0 leaves the span at 1.
    stride.push_back(int32_t(step * span));
    span += (size - 1) * std::abs(stride.back());
  }
}

index layout::offset(const point& j) const {
  index sum = 0;
  // A negative stride puts index 0 at the high end, so offsets stay within 0 and span - 1: three
  // elements at stride -2 lie at 4, 2 and 0.
  for (std::size_t d = 0; d < j.size(); ++d)
    sum += stride[d] * (stride[d] < 0 ? j[d] + 1 - shape[d] : j[d]);
  return sum;
}

int32_t setup::place(std::size_t d, int32_t k) const {
  // The skip stops at the last place, so a short dimension still has one output.
  return std::min(skip, xshape[d] + yshape[d] - 2) + k * decimation;
}

point setup::zshape() const {
  point shape;
  // Sizes 3 and 37 with skip 3 and decimation 5 end at place 38, which gives (38 - 3) / 5 + 1 = 8
  // outputs.
  for (std::size_t d = 0; d < xshape.size(); ++d)
    shape.push_back(std::min(most, (xshape[d] + yshape[d] - 2 - place(d, 0)) / decimation + 1));
  return shape;
}

std::ostream& operator<<(std::ostream& out, const setup& s) {
  return out << testing::PrintToString(s.xshape) << " with " << testing::PrintToString(s.yshape)
             << ", job " << s.job << ", mode " << s.mode << (s.in_double ? " in double" : "")
             << ", steps " << s.xstep << " " << s.ystep << " " << s.zstep << ", window " << s.skip
             << " " << s.decimation << " " << s.most;
}

task_ptr make_task(const setup& s, int32_t kind, int32_t precision) {
  const int32_t rank = int32_t(s.xshape.size()), wide_precision = conv_double;
  conv_task* task = nullptr;
  qel_conv_avx512_kor_newtask(&task, s.job, 0, s.mode, kind, precision, rank, s.xshape.data(),
                              s.yshape.data(), s.zshape().data());
  point start(rank), decimation(rank, s.decimation);
  // Convolution starts are places, correlation starts are lags: with an xshape of 4, place 0 is
  // lag -3.
  for (int d = 0; d < rank; ++d)
    start[d] = s.place(d, 0) + (s.job == conv_convolution ? 0 : 1 - s.xshape[d]);
  if (s.skip != 0) qel_conv_avx512_kor_edittask(task, conv_edit_start, start.data());
  if (s.decimation != 1) qel_conv_avx512_kor_edittask(task, conv_edit_decimation, &decimation[0]);
  if (s.in_double)
    qel_conv_avx512_kor_edittask(task, conv_edit_internal_precision, &wide_precision);
  return task_ptr(task);
}

std::vector<wide> defined_result(const setup& s, const std::vector<wide>& x,
                                 const std::vector<wide>& y, wide sentinel) {
  const layout x_at(s.xshape, s.xstep), y_at(s.yshape, s.ystep), z_at(s.zshape(), s.zstep);
  const layout full_at(setup{s.xshape, s.yshape}.zshape(), 1);
  std::vector<std::pair<index, wide>> y_terms;
  for_each_point(s.yshape, [&](const point& j) {
    y_terms.emplace_back(full_at.offset(j), y[y_at.offset(j)]);
  });
  std::vector<wide> full(full_at.span), z(z_at.span, sentinel);
  for_each_point(s.xshape, [&](point i) {
    const wide factor = x[x_at.offset(i)];
    // Reversing x turns correlation into the same sum: the product of x[i] and y[j] lands at place
    // j - i + xshape - 1. Nothing is conjugated.
    for (std::size_t d = 0; d < i.size() && s.job != conv_convolution; ++d)
      i[d] = s.xshape[d] - 1 - i[d];
    // Offsets in the full array are linear and i + j stays within its shape, so the offsets of i
    // and j can simply be added.
    const index base = full_at.offset(i);
    for (const auto& [offset, value] : y_terms) full[base + offset] += factor * value;
  });
  for_each_point(z_at.shape, [&](point k) {
    // The output's address is taken before k is overwritten with its place in the full result.
    wide& output = z[z_at.offset(k)];
    for (std::size_t d = 0; d < k.size(); ++d) k[d] = s.place(d, k[d]);
    output = full[full_at.offset(k)];
  });
  return z;
}

}  // namespace qel::test
