// Tests that run in a fresh directory of their own, where the diagnostics' log files appear.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace qel::test {

/// Enters an empty directory, named for the process and the test, and removes it afterwards.
class scratch_directory : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::current_path();
    scratch_ =
        std::filesystem::temp_directory_path() /
        ("pde_" + std::to_string(::getpid()) + "_" + test.test_suite_name() + "_" + test.name());
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    std::filesystem::current_path(scratch_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(scratch_);
  }

  /// The whole text of a file in the directory; empty if there is none.
  static std::string text_of(const char* file_name) {
    std::ifstream file(file_name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path home_, scratch_;
};

}  // namespace qel::test
