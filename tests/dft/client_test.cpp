// The core's own interface, as its clients call it.
#include <climits>
#include <cstring>
#include <thread>

#include "qel/core/dft.h"
#include "qel/core/dfti.h"
#include "tests/dft/kernels/oracle.h"

namespace qel::test {
namespace {

TEST(dfti, one_commit_serves_both_directions_of_a_real_plane) {
  const index live = core::live_blocks(), lengths[] = {3, 10};
  dfti_handle handle;
  ASSERT_EQ(qel_dft_dfticreatedescriptor_s_md(&handle, dft_real_domain, 2, lengths), dft_ok);
  qel_dft_dftisetvalue(handle, dfti_placement, dft_not_in_place);
  qel_dft_dftisetvalue(handle, dfti_packed_format, dft_cce_format);
  qel_dft_dftisetvalue(handle, dfti_conjugate_even_storage, dft_complex_complex);
  qel_dft_dftisetvalue(handle, dfti_backward_scale, 1.0 / 30);
  ASSERT_TRUE(qel_dft_dftierrorclass(qel_dft_dfticommitdescriptor(handle), dfti_no_error));

  // An impulse in row 0 has the same spectrum in every row, and rows stay 10 values apart.
  guarded_array<float> x(30), back(30);
  guarded_array<cfloat> spectrum(26);
  x[5] = 1;
  EXPECT_EQ(qel_dft_dfticomputeforward(handle, x.data(), spectrum.data()), dft_ok);
  EXPECT_TRUE(within(spectrum[25], cfloat{-1, 0}, 1e-6));
  EXPECT_EQ(qel_dft_dfticomputebackward(handle, spectrum.data(), back.data()), dft_ok);
  EXPECT_TRUE(within(back, x, 1e-6));
  EXPECT_EQ(qel_dft_dftifreedescriptor(&handle), dft_ok);
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(dfti, user_threads_share_a_perm_transform) {
  const index domain = dft_real_domain, rank = 1, length = 4;
  const index format[] = {dfti_packed_format, dft_perm_format}, users[] = {dfti_user_threads, 2};
  const double precision = dft_double;
  dfti_handle handle;
  ASSERT_EQ(qel_dft_dfti_create_descriptor_d_1d(&handle, &precision, &domain, &rank, &length),
            dft_ok);
  for (const index* setting : {format, users})
    EXPECT_EQ(qel_dft_dfti_set_value_intval(&handle, setting, setting + 1), dft_ok);
  ASSERT_EQ(qel_dft_dfti_commit_descriptor_external(&handle), dft_ok);
  const auto use = [&] {
    std::vector<double> x{1, 2, 3, 5};
    EXPECT_EQ(qel_dft_dfti_compute_forward_d(&handle, x.data()), dft_ok);
    EXPECT_EQ(x, (std::vector<double>{11, -3, -2, 3}));
    EXPECT_EQ(qel_dft_dfti_compute_backward_d(&handle, x.data()), dft_ok);
    EXPECT_EQ(x, (std::vector<double>{4, 8, 12, 20}));
  };
  std::jthread other(use);
  use();
  other.join();
  EXPECT_EQ(qel_dft_dfti_free_descriptor_external(&handle), dft_ok);
}

TEST(dfti, a_failed_creation_makes_the_rest_fail) {
  dfti_handle handle;
  core::refuse_allocations(1);
  const index status = qel_dft_dfticreatedescriptor_d_1d(&handle, dft_complex_domain, 8);
  core::allow_allocations();
  EXPECT_NE(qel_dft_dftisetvalue(handle, dfti_backward_scale, 0.5), dft_ok);
  EXPECT_FALSE(qel_dft_dftierrorclass(qel_dft_dfticommitdescriptor(handle), dfti_no_error));
  EXPECT_NE(qel_dft_dfticomputeforward(handle, nullptr), dft_ok);
  char text[80];
  qel_dft_dfti_error_message_external(text, sizeof text, &status);
  EXPECT_STREQ(text, "Fourier transform: not enough memory");
}

TEST(dfti, every_status_has_its_message) {
  const std::pair<index, const char*> messages[] = {
      {dft_ok, "no error"},
      {dft_invalid_configuration, "invalid configuration"},
      {dft_inconsistent_configuration, "inconsistent configuration"},
      {dft_unimplemented, "not implemented"},
      {dft_length_too_large, "the length is too large"},
      {dft_internal_error, "internal error"},
      {dft_not_applicable, "internal error"}};
  for (const auto& [status, message] : messages) {
    char text[80];
    qel_dft_dfti_error_message_external(text, sizeof text, &status);
    EXPECT_EQ(std::string(text), std::string("Fourier transform: ") + message);
  }
}

/// The core's texts that take a size: a short buffer keeps the start of the text, ended; no room,
/// or a negative size, writes nothing.
TEST(dfti, a_text_keeps_within_its_size) {
  const struct {
    const char* what;
    void (*write)(char*, std::int32_t);
    std::string whole;
  } routines[] = {
      {"error message",
       [](char* text, std::int32_t size) {
         const index status = dft_unimplemented;
         qel_dft_dfti_error_message_external(text, size, &status);
       },
       "Fourier transform: not implemented"},
      {"version", qel_serv_get_version_string_c, "qel_core stand-in for the AVX-512 kernel layer"}};
  for (const auto& routine : routines)
    for (const std::int32_t size : {12, 1, 0, -1, INT32_MIN, 200}) {
      SCOPED_TRACE(testing::Message() << routine.what << ", size " << size);
      guarded_array<char> text(std::max(size, 1) + 10);
      std::ranges::fill(text, 'x');
      std::memcpy(text.data(), "untouched", 10);
      routine.write(text.data(), size);
      const std::string expected =
          size < 1 ? "untouched" : routine.whole.substr(0, std::size_t(size) - 1);
      EXPECT_EQ(std::string(text.data()), expected);
      EXPECT_EQ(text[std::max<index>(size, 10)], 'x');
    }
}

}  // namespace
}  // namespace qel::test
