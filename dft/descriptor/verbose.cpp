// The verbose line and the version text.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"

namespace qel::dft {
namespace {

class verbose_line {
 public:
  /// A piece that does not fit ends the line.
  template <class... Values>
  void add(const char* format, Values... values) {
    // Once a piece has failed, later calls add nothing, so the line never resumes after a gap.
    if (ended_) return;
    const int written = qel_serv_sprintf_s(text_ + size_, sizeof text_ - size_, format, values...);
    ended_ = written < 0;
    // size_ counts only the pieces that fitted, so each new piece is written over the terminating
    // zero of the one before.
    if (!ended_) size_ += written;
  }

  struct word {
    std::int32_t value;
    const char* text;
  };

  /// The label, and the text for an option's value if it has one.
  void add_option(const char* label, std::int32_t value, std::initializer_list<word> words) {
    const word* found = std::ranges::find(words, value, &word::value);
    // A value missing from the list prints the label alone, and an empty label then prints
    // nothing.
    add("%s%s", label, found == words.end() ? "" : found->text);
  }

  const char* text() const { return text_; }

 private:
  char text_[512] = {};
  std::size_t size_ = 0;
  bool ended_ = false;
};

void add_problem(verbose_line& line, const dft_descriptor& d) {
  // Three letters in a fixed order: single precision, complex domain and in place give "sci".
  line.add_option("", d.precision, {{dft_single, "s"}, {dft_double, "d"}});
  line.add_option("", d.forward_domain, {{dft_complex_domain, "c"}, {dft_real_domain, "r"}});
  line.add_option("", d.placement, {{dft_not_in_place, "o"}, {dft_in_place, "i"}});
  if (is_split(d)) line.add("/");
  // Dimensions run from the last item down to item 0: {4, 1, 1} in item 0 and {8, 4, 4} in item 1
  // print as "8:4:4x4:1:1".
  for (int k = d.rank - 1; k >= 0; --k) {
    const auto [length, in, out] = d.dims.items[k];
    line.add(k == d.rank - 1 ? "%Ii:%Ii:%Ii" : "x%Ii:%Ii:%Ii", length, in, out);
  }
  // A single transform prints no batch part; 10 of them with strides of 64 add "*10:64:64".
  if (const auto [count, in, out] = d.transforms.items[0]; count > 1)
    line.add("*%Ii:%Ii:%Ii", count, in, out);
  line.add(" |");
}

void add_settings(verbose_line& line, const dft_descriptor& d) {
  // Either scale differing from 1 prints both, as in "1/0.125".
  if (d.forward_scale != 1 || d.backward_scale != 1)
    line.add(" F/B SCALE = %lg/%lg |", d.forward_scale, d.backward_scale);
  // The closing bar belongs to each word, since add_option writes nothing after the text it finds.
  if (is_real(d) && d.conjugate_even_storage == dft_complex_real)
    line.add_option(
        " PACK = ", d.packed_format,
        {{dft_ccs_format, "CCS |"}, {dft_pack_format, "PACK |"}, {dft_perm_format, "PERM |"}});
  if (d.workspace != dft_allow)
    line.add_option(" WSPACE = ", d.workspace, {{dft_avoid, "AVOID |"}, {dft_none, "NONE |"}});
  if (d.option_bits & dft_destroy_input) line.add(" DESTRUCT = ALLOW |");
  if (d.ordering != dft_ordered)
    line.add_option(" ORDER = ", d.ordering, {{dft_backward_scrambled, "SCRAMBLED |"}});
  if (d.commit_status != dft_committed)
    line.add_option(" STATUS = ", d.commit_status, {{dft_uncommitted, "UNCOMMITTED |"}});
  index threads = 0;
  // The count comes through the descriptor's method table, and stays 0 if that call does not set
  // it.
  d.methods->get_thread_count(&d, &threads);
  line.add(" THR_LIMIT = %Ii |", threads);
}

}  // namespace
}  // namespace qel::dft

void qel_dft_avx512_kor_dfti_verbose(const dft_descriptor* descriptor) {
  // The rank is checked first because add_problem indexes the dimensions up to rank - 1.
  if (*qel_serv_verbose_mode() == 0 || descriptor->rank > dft_max_rank) return;
  // One zeroed char beyond the size given to get_name keeps the name terminated when it fills that
  // size.
  char name[dft_name_size + 1] = {};
  descriptor->methods->get_name(descriptor, name, dft_name_size);
  qel::dft::verbose_line line;
  line.add("FFT: %s | ", name);
  add_problem(line, *descriptor);
  add_settings(line, *descriptor);
  qel_serv_print_verbose_info(0, line.text(), 0.0);
}

dft_status qel_dft_avx512_kor_dfti_get_version_string(char* text, uint64_t size) {
  constexpr int longest = 198;
  char version[longest + 2] = {};
  qel_serv_get_version_string_c(version, longest);
  // Copies the shorter of the two lengths, so a size of 10 takes the first 10 characters of a
  // longer text.
  std::copy_n(version, std::min<uint64_t>(size, std::strlen(version)), text);
  return dft_ok;
}
