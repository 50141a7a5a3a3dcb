/*
 * Runs ardentile-cli on a plain TIFF and on a WebP with alpha and an Adobe RGB profile, then reads
 * the properties JSON from the output folder. The TIFF's JSON is compared whole, the WebP's by
 * chosen pieces. Whether a run succeeded is read from the text that Tile returns, in which the
 * tests look for a line with exit 0.
 */
#include "engine/InputProperties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/CodecFixtures.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

std::string Tile(const fs::path& input, const fs::path& out, const std::string& options) {
  return test::RunCommand(std::string(ARDENTILE_BINARY_DIR) + "/ardentile-cli '" + input.string() +
                          "' -o '" + out.string() + "' " + options + " 2>&1");
}

// Asked for, every input gets the file, of what its header says; not asked for, an input
// whose reader tells nothing of itself gets none, as before.
TEST(InputProperties, TheFileSaysWhatTheInputIs) {
  test::TempDir dir;
  const fs::path tiff = dir.path() / "plain.tif";
  test::WriteTestTiff(tiff, 300, 200);
  ASSERT_NE(Tile(tiff, dir.path() / "a", "--properties").find("\nexit 0"), std::string::npos);
  // Comparing the whole text also fixes the order of the members and the form of the values:
  // numbers are written as strings.
  EXPECT_EQ(test::ReadBytes(dir.path() / "a/plain.properties.json"),
            "{\n  \"width\": \"300\",\n  \"height\": \"200\",\n  \"format\": \"TIFF\",\n"
            "  \"bits-per-sample\": \"8\",\n  \"alpha\": \"no\",\n  \"icc-profile\": \"none\",\n"
            "  \"orientation\": \"1\"\n}\n");
  ASSERT_NE(Tile(tiff, dir.path() / "b", "--layout iiif").find("\nexit 0"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "b/plain.properties.json"));

  // Only the WebP half needs this profile, so the TIFF checks above have run before the test can
  // be skipped.
  const fs::path adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!fs::exists(adobe)) GTEST_SKIP() << adobe << " is not installed (Debian: colord-data)";
  // The size is left at the fixture's default, 40 by 30 as the expected members show.
  test::TWebpFixture webp;
  webp.Alpha = true;
  const std::string profile = test::ReadBytes(adobe);
  webp.Profile.assign(profile.begin(), profile.end());
  const fs::path tagged = dir.path() / "tagged.webp";
  ASSERT_TRUE(test::WriteWebp(tagged, webp, [](uint32_t x, uint32_t y, uint32_t) {
    return static_cast<int32_t>((x + y) % 256);
  }));
  ASSERT_NE(
      Tile(tagged, dir.path() / "c", "--layout xyz --format png --properties").find("\nexit 0"),
      std::string::npos);
  const std::string json = test::ReadBytes(dir.path() / "c/tagged.properties.json");
  for (const std::string& member : std::vector<std::string>{
           "\"width\": \"40\",\n  \"height\": \"30\",\n  \"format\": \"WebP\"",
           "\"alpha\": \"yes\"", "\"colour\": \"RGB\"", "Adobe RGB (1998)\"",
           "\"icc-profile-bytes\": \"" + std::to_string(profile.size()) + "\""})
    EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
}

}  // namespace
}  // namespace ardentile
