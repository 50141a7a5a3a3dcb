#include "source/InputCheck.h"

#include <gtest/gtest.h>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(CheckInputFile, ChoosesTheCheckByExtensionAndAppliesTheLimits) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    const char* message;
  } cases[] = {
      {"a.kro", test::KroHeader(1000000, 1000000, 8, 4), true, nullptr},
      {"b.KRO", test::KroHeader(1000001, 10, 8, 4), false,
       "Image dimensions exceed internal limits"},
      {"c.kro", test::KroHeader(10, 10, 16, 4), false, "Only 8-bit images are supported at moment"},
      {"d.tiff.bak", test::KroHeader(10, 10, 8, 4), false, nullptr},
      {"noextension", test::KroHeader(10, 10, 8, 4), false, nullptr},
      {"e.Tif", "not a tiff", false, nullptr},
  };
  for (const auto& c : cases) {
    test::FakeHost host;
    TVorel vorel;
    const auto path = dir.path() / c.name;
    test::WriteBytes(path, c.bytes);
    EXPECT_EQ(CheckInputFile(vorel, path.string(), host, host, 0, 0), c.valid) << c.name;
    EXPECT_EQ(vorel.Valid, c.valid);
    EXPECT_EQ(host.messages.empty(), c.message == nullptr) << c.name;
    if (c.message) {
      EXPECT_EQ(host.messages.back(), c.message);
    }
  }
}

TEST(CheckInputFile, SixteenBitRawIsRefused) {
  test::TempDir dir;
  const auto path = dir.path() / "in.raw";
  test::WriteBytes(path, std::string(600, '\0'));
  test::FakeHost host;
  host.rawAnswer = TRawAnswer{10, 10, false};
  TVorel vorel;
  EXPECT_FALSE(CheckInputFile(vorel, path.string(), host, host, 0, 0));
  EXPECT_EQ(host.messages, std::vector<std::string>{"Only 8-bit images are supported at moment"});
}

}  // namespace
}  // namespace ardentile
