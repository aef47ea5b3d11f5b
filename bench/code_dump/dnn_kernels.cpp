// Writes the generated kernels of the benchmarks' shapes to files, for scripts/model, which judges
// their inner loops without running them. The generator takes nothing from the backend, so
// scripts/model builds this program on the portable one, which runs on any x86-64 processor; it
// asks for the kernels without the processor check that creating a primitive makes.
//
//     dnn_code_dump DIRECTORY      writes DIRECTORY/NAME.bin for each shape, and lists the names
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dnn/jit/bnorm_kernel.h"
#include "dnn/jit/conv_kernels.h"
#include "dnn/jit/lrn_kernel.h"
#include "dnn/layout.h"

namespace qel::dnn::jit {
namespace {

/// The bytes of an installed kernel. The rest of its area is zero, and a kernel ends on `ret`.
std::vector<std::uint8_t> code_of(const std::uint8_t* area) {
  std::size_t size = code_capacity;
  while (size > 0 && area[size - 1] == 0) --size;
  if (size == 0 || area[size - 1] != 0xc3) return {};
  return {area, area + size};
}

template <class Arguments>
std::vector<std::uint8_t> code_of(const dnn_jit_kernel<Arguments>& kernel) {
  return kernel ? code_of(kernel.code.get()) : std::vector<std::uint8_t>{};
}

/// The kernel that the candidate of a convolution would generate, as its create functions choose.
std::vector<std::uint8_t> convolution(const conv_problem& p) {
  std::optional<dnn_jit_conv_conf> c = conv_conf_of(p);
  if (!c) return {};
  if (p.way != pass::backward_filter) {
    if (c->is_1x1) return code_of(generate_activation_product(*c));
    return code_of(generate_row_kernel(*c));
  }
  // The stride between output blocks only moves addresses; one that is not shared is taken.
  if (c->is_1x1) return code_of(generate_filter_product(*c, c->ic_blocks * c->filter_block()));
  return code_of(generate_filter_kernel(*c));
}

std::vector<std::uint8_t> batch_normalization(bnorm_pass way, const extents& sizes) {
  const bnorm_problem p{.way = way,
                        .layout = padded_layout(float_bytes, sizes),
                        .epsilon = 1e-5,
                        .has_workspace = false,
                        .statistics_given = false,
                        .uses_scale_shift = true};
  return code_of(generate_bnorm_kernel(p));
}

/// The kernel of a middle block of channels, which has neighbours on both sides.
std::vector<std::uint8_t> lrn(direction way, const extents& sizes) {
  const dnn_layout layout = padded_layout(float_bytes, sizes);
  const bool row_mode = sizes[1] > 28;
  const index per_plane = row_mode ? sizes[1] : 1, pixels = sizes[0] * (row_mode ? 1 : sizes[1]);
  const dnn_jit_lrn_conf conf{.way = way,
                              .alpha_over_n = 0.5f / 5,
                              .beta = 0.75f,
                              .k = 1,
                              .pixels = pixels,
                              .data_block_stride = layout.strides[3],
                              .workspace_block_stride = 2 * per_plane * pixels * lanes};
  return code_of(generate_lrn_kernel(conf, {.previous = true, .next = true}));
}

using shape = std::pair<std::string, std::function<std::vector<std::uint8_t>()>>;

std::vector<shape> shapes() {
  const window_axis three{56, 56, 3, 1, 1, 1}, one{14, 14, 1, 1}, seven{224, 112, 7, 2, 3, 3};
  std::vector<shape> all;
  for (const auto& [name, way] : {std::pair<std::string, pass>{"forward", pass::forward_bias},
                                  {"backward-data", pass::backward_data},
                                  {"backward-filter", pass::backward_filter}}) {
    const auto add = [&, way = way, name = name](const std::string& what, conv_problem p) {
      p.way = way;
      all.emplace_back("conv-" + what + "-" + name, [p] { return convolution(p); });
    };
    add("3x3-56x56x64", {pass::forward, 1, 1, 64, 64, three, three});
    add("1x1-14x14-1024to256", {pass::forward, 1, 1, 1024, 256, one, one});
    if (way != pass::backward_data)
      add("7x7s2-224x224x3", {pass::forward, 1, 1, 3, 64, seven, seven});
  }
  const extents batch{56, 56, 64, 16}, lrn_sizes{55, 55, 96, 1};
  all.emplace_back("bnorm-56x56x64x16-forward",
                   [=] { return batch_normalization(bnorm_pass::forward, batch); });
  all.emplace_back("bnorm-56x56x64x16-backward",
                   [=] { return batch_normalization(bnorm_pass::backward_data, batch); });
  all.emplace_back("lrn-55x55x96-forward", [=] { return lrn(direction::forward, lrn_sizes); });
  all.emplace_back("lrn-55x55x96-backward", [=] { return lrn(direction::backward, lrn_sizes); });
  return all;
}

}  // namespace
}  // namespace qel::dnn::jit

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (const auto& [name, generate] : qel::dnn::jit::shapes()) {
    const std::vector<std::uint8_t> code = generate();
    if (code.empty()) {
      std::fprintf(stderr, "%s: no kernel was generated\n", name.c_str());
      ++failures;
      continue;
    }
    std::ofstream(std::string(argv[1]) + "/" + name + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()), std::streamsize(code.size()));
    std::printf("%s %zu bytes\n", name.c_str(), code.size());
  }
  return failures != 0;
}
