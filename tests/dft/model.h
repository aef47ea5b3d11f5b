// The oracle of the descriptor tests: a transform in long double, and a model of where a
// configuration keeps each value. Everything else in the arrays must stay as it was.
#pragma once

#include <functional>
#include <optional>

#include "dft/descriptor/descriptor.h"
#include "tests/support/dft_oracle.h"

namespace qel::test {

using dft::owned_descriptor;

/// Complex data, interleaved or split; or real data with a spectrum in one of four forms.
enum class storage { complex, split, cce, ccs, pack, perm };

enum class arrangement {
  dense,
  padded,       ///< With offsets, and gaps after each row, plane and transform.
  strided,      ///< Padded, with gaps between the elements too.
  interleaved,  ///< The transforms are one element apart.
  reversed,     ///< Dimension 0 runs downwards.
  transposed,   ///< The last dimension is the contiguous one.
};

/// In elements of the array.
struct array_layout {
  index offset = 0;
  std::vector<index> strides;
  index distance = 0;
};

struct dft_case {
  storage data = storage::complex;
  std::vector<index> lengths;
  bool single = false;
  bool in_place = false;
  index count = 1;
  arrangement style = arrangement::dense;
  /// In place of what the style gives: for the input of a forward transform, and for its output.
  std::optional<array_layout> signal{}, spectrum{};
  /// In place: the output's offset, strides and distance are left as the creator made them.
  bool output_as_created = false;
  double forward_scale = 1, backward_scale = 1;
  int threads = 1;
  /// If set, the one candidate that commit may ask.
  const dft_plan_candidate* only = nullptr;
  /// If set, the candidate that must own the plan; null for the general one.
  std::optional<const dft_plan_candidate*> owner{};
  /// Further settings, just before the commit.
  std::function<void(dft_descriptor&)> configure{};
};

/// The candidate of the general plan for a case.
const dft_plan_candidate* general_candidate(const dft_case& c);

/// A descriptor for one direction, not yet committed; null if there was no memory.
owned_descriptor describe(const dft_case& c, direction way);

/// Computes with a committed descriptor. The arrays are those of `dft_compute`.
using dft_runner = std::function<dft_status(dft_descriptor&, direction, std::array<void*, 4>)>;
dft_status run_entry(dft_descriptor& d, direction way, std::array<void*, 4> arrays);

/// Commits, computes and compares. Under `refuse_each_allocation`, any nonzero status passes once
/// the refusal has been met, if `may_fail`.
testing::AssertionResult transforms_rightly(const dft_case& c, direction way,
                                            const dft_runner& run = run_entry,
                                            bool may_fail = false);

/// In both directions.
testing::AssertionResult transforms_rightly(const dft_case& c);

/// In both directions, and with each allocation refused in turn.
void expect_survives_refusals(const dft_case& c);

}  // namespace qel::test
