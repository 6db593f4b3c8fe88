#include "base/library_on_demand.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"

namespace vesk {
namespace {

TEST(LibraryOnDemandTest, FindsAFunctionOfAnInstalledLibrary) {
  LibraryOnDemand library("libm.so.6", "Measuring angles", "libc6");
  const auto cosine = library.Find<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
}

// A missing library fails every call the same way, and a library without the function
// fails as well: both name what needs it and what to install, with the same number.
TEST(LibraryOnDemandTest, AMissingLibraryOrFunctionNamesThePackageToInstall) {
  const struct {
    const char* soname;
    const char* symbol;
    const char* named;
  } cases[] = {
      {"libvesk-missing.so.7", "anything", "libvesk-missing.so.7, which cannot be loaded"},
      {"libm.so.6", "vesk_no_such_function", "vesk_no_such_function of libm.so.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    LibraryOnDemand library(c.soname, "Reading a test file", "vesk-test-package");
    for (int call = 0; call < 2; ++call) {
      try {
        library.Symbol(c.symbol);
        ADD_FAILURE() << "no failure";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), errnum::kDllLoad);
        const std::string text = e.Description();
        EXPECT_TRUE(text.starts_with("Reading a test file needs ")) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find("install vesk-test-package"), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
}  // namespace vesk
