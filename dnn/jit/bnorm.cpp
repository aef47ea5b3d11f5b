// Batch normalization of channel-blocked floats. The threads share out the blocks of channels; if
// there are more threads than blocks, groups of them share out the images as well.
#include "dnn/jit/bnorm_kernel.h"
#include "dnn/threads.h"
#include "simd/processor.h"

namespace qel::dnn {
namespace jit {
namespace {

// Allocated once when the primitive is created and reused by its runs, so two runs of one
// primitive must not overlap.
struct dnn_jit_bnorm_state {
  /// Rows of C floats: one for each image and partial sum, then two for gradients that the caller
  /// does not want.
  heap_buffer<float> scratch;
  heap_buffer<dnn_jit_bnorm_barrier> barriers;  ///< One for each group.
};

class generated_bnorm : public dnn_bnorm_primitive {
 public:
  generated_bnorm(const bnorm_problem& p, dnn_jit_bnorm_state state,
                  dnn_jit_kernel<dnn_jit_bnorm_args> kernel)
      : dnn_bnorm_primitive(float_bytes, p), state_(std::move(state)), kernel_(std::move(kernel)) {}

  status run(resources<float> data) const {
    const dnn_bnorm_frame<float> frame = frame_of(data);
    in_parallel<float>([&](worker self) { run_share(self, frame); });
    return QEL_DNN_SUCCESS;
  }

 private:
  void run_share(worker self, const dnn_bnorm_frame<float>& frame) const {
    const index batch = sizes[images], all_channels = sizes[channels],
                blocks = all_channels / lanes;
    const bool shared = self.count > blocks && threading<float>().can_share_work();
    // With 11 threads, 4 blocks and 8 images, members is 2 and there are 5 groups; thread 7 is
    // member 1 of group 3. The limit of batch leaves every member at least one image.
    const index members = shared ? min(self.count / blocks, batch) : 1;
    const worker group{self.id / members, self.count / members}, member{self.id % members, members};
    const range chunk = group.share(all_channels, lanes), own_images = member.share(batch);
    // Thread 10 of that example would fall in group 5 and is left over, and one of the 5 groups
    // finds no block. Both tests depend on the group alone, so its members leave together and none
    // waits at the barrier for another.
    if (group.id >= group.count || chunk.empty()) return;

    const index points = sizes[width] * sizes[height];
    // Images follow one another, each with its channel blocks in order. With 32 channels and 6
    // points, image 1 from channel 16 starts at (32 + 16) * 6 = 288.
    const index start = (own_images.begin * all_channels + chunk.begin) * points;
    // Keeps an absent array null instead of turning it into a stray offset.
    const auto from = [](float* array, index first) { return array ? array + first : nullptr; };
    const bool forward = problem.way == bnorm_pass::forward;
    // A chunk owns batch rows of its own width, one for each member, which suffices because
    // members never exceeds batch. The second partial sums lie batch * all_channels floats further
    // on, and the unwanted gradients after both.
    float* const partial = state_.scratch.data() + chunk.begin * batch + member.id * chunk.size();
    float* const gradients = forward || problem.uses_scale_shift
                                 ? frame.diff_scale_shift
                                 : state_.scratch.data() + 2 * batch * all_channels;
    // Here skip_bytes leads from the end of the chunk in one image to its start in the next, and
    // count covers the whole batch, not only this member's images.
    kernel_(
        {.member = member.id,
         .members = members,
         .chunk_bytes = chunk.size() * float_bytes,
         .images = own_images.size(),
         .skip_bytes = (all_channels - chunk.size()) * points * float_bytes,
         .count = float(batch) * float(points),
         .epsilon = float(problem.epsilon),
         .scale = from(frame.scale_shift, chunk.begin),
         .diff_scale = from(gradients, chunk.begin),
         .mean = frame.mean + chunk.begin,
         .spread = (problem.has_workspace ? frame.inverse_deviation : frame.variance) + chunk.begin,
         .src = frame.src + start,
         .diff_dst = from(frame.diff_dst, start),
         .output = (forward ? frame.dst : frame.diff_src) + start,
         .partial = partial,
         .second_partial = forward ? nullptr : partial + batch * all_channels,
         .barrier = &state_.barriers[group.id]});
  }

  dnn_jit_bnorm_state state_;
  dnn_jit_kernel<dnn_jit_bnorm_args> kernel_;
};

// Serves the scale and shift pass, which needs no kernel, scratch or barriers.
struct gradient_copy : dnn_bnorm_primitive {
  using dnn_bnorm_primitive::dnn_bnorm_primitive;

  status run(resources<float> data) const {
    hand_over_gradients(data);
    return QEL_DNN_SUCCESS;
  }
};

}  // namespace
}  // namespace jit

status dnn_bnorm_jit_setup_f32(dnn_primitive** out, const bnorm_problem& p) {
  using namespace jit;
  if (!simd::has_avx512() || !is_vector_blocked<float>(p.layout) || !is_modest(p.layout.sizes))
    return QEL_DNN_UNSUPPORTED;
  if (p.way == bnorm_pass::backward_scale_shift) return create<gradient_copy>(out, float_bytes, p);

  const index blocks = p.layout.sizes[3], batch = p.layout.sizes[4];
  // For 8 images and 4 blocks of 16 channels, forward takes 8 rows of 64 floats and backward 18.
  // These counts must match the offsets in run_share.
  const index rows = p.way == bnorm_pass::forward ? batch : 2 * batch + 2;
  dnn_jit_bnorm_state state{heap_buffer<float>(rows * blocks * lanes),
                            heap_buffer<dnn_jit_bnorm_barrier>(blocks)};
  if (!state.scratch || !state.barriers) return QEL_DNN_NO_MEMORY;
  std::fill_n(state.barriers.data(), blocks, dnn_jit_bnorm_barrier{});
  return create_with<generated_bnorm>(generate_bnorm_kernel(p), out, p, std::move(state));
}

}  // namespace qel::dnn
