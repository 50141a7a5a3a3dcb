#include "layouts/PanoJSLayout.h"

#include <gtest/gtest.h>

#include "tests/TestSupport.h"

namespace ardentile {
namespace {

TEST(Pad5, FiveDigitsOrZero) {
  EXPECT_EQ(Pad5(0), "00000");
  EXPECT_EQ(Pad5(12), "00012");
  EXPECT_EQ(Pad5(99999), "99999");
  EXPECT_EQ(Pad5(100000), "00000");
  EXPECT_EQ(Pad5(-1), "00000");
  EXPECT_EQ(PanoJSTileName("img/photo_", 0, 39, 19), "img/photo_00000_00039_00019");
}

class PanoJSPageTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& templateText, const std::string& prefix = "photo_00000_",
                    uint32_t width = 10000, uint32_t height = 5000, uint32_t tile = 256) {
    std::string page = templateText;
    WritePanoJSPage(page, "/out/img/" + prefix, width, height, tile);
    return page;
  }
};

TEST_F(PanoJSPageTest, ReplacesBothMarkedLinesAndWritesCrLf) {
  EXPECT_EQ(Write("<script>\n  x @1@@@ y\n</script>\r<h1>@2@@@</h1>\r\nend"),
            "<script>\r\n"
            "  createViewer( viewer1, 'viewer1', 'img', 'photo_', 10000, 5000, 256 );\r\n"
            "</script>\r\n"
            "  <h1>photo</h1>\r\n"
            "end\r\n");
}

TEST_F(PanoJSPageTest, OneLineWithBothMarkersGetsOnlyTheViewerLine) {
  EXPECT_EQ(Write("a @1@@@ @2@@@\nb", "p_00000_", 200, 100, 200),
            "  createViewer( viewer1, 'viewer1', 'img', 'p_', 200, 100, 200 );\r\nb\r\n");
}

TEST_F(PanoJSPageTest, EmptyPageIsLeftAloneAndTextStopsAtNul) {
  EXPECT_EQ(Write(""), "");
  EXPECT_EQ(Write(std::string("keep\0@1@@@", 10)), "keep\r\n");
}

TEST_F(PanoJSPageTest, NameIsEscapedForScriptAndHeading) {
  const std::string page = Write("@1@@@\n@2@@@\n", "O'Brien <1> & co_00000_");
  EXPECT_EQ(page,
            "  createViewer( viewer1, 'viewer1', 'img', 'O\\'Brien \\x3C1\\x3E \\x26 co_', 10000, "
            "5000, 256 );\r\n"
            "  <h1>O&#39;Brien &lt;1&gt; &amp; co</h1>\r\n");
  // A backslash belongs to the file name: the tiles are named a\b_..., and so is the prefix.
  EXPECT_EQ(Write("@1@@@\n@2@@@\n", "a\\b_00000_"),
            "  createViewer( viewer1, 'viewer1', 'img', 'a\\\\b_', 10000, 5000, 256 );\r\n"
            "  <h1>a\\b</h1>\r\n");
}

// The page is read as UTF-8: a name that is not has its tile address given byte by byte, and
// shows U+FFFD where it cannot be carried. A UTF-8 name keeps the plain call.
TEST_F(PanoJSPageTest, NameThatIsNotUtf8GetsItsAddressPercentEncoded) {
  EXPECT_EQ(Write("@1@@@\n@2@@@\n", "bad\xFF name_00000_"),
            "  createViewer( viewer1, 'viewer1', 'img', 'bad\xEF\xBF\xBD name_', 10000, 5000, "
            "256, 'bad%FF%20name_' );\r\n"
            "  <h1>bad\xEF\xBF\xBD name</h1>\r\n");
  EXPECT_EQ(Write("@1@@@\n", "caf\xC3\xA9_00000_"),
            "  createViewer( viewer1, 'viewer1', 'img', 'caf\xC3\xA9_', 10000, 5000, 256 );\r\n");
}

}  // namespace
}  // namespace ardentile
