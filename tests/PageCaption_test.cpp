/*
 * Checks CaptionPage by comparing whole pages, so a change anywhere outside the caption fails too.
 * One test uses a small fixed page, the other a page first filled in by WritePanoJSPage.
 */
#include "layouts/PageCaption.h"

#include <gtest/gtest.h>

#include <string>

#include "layouts/PanoJSLayout.h"

namespace ardentile {
namespace {

constexpr const char* kPage =
    "<head>\n<title>Ardentile viewer</title>\n</head>\n<body>\n<h1>x</h1>\n</body>\n</html>\n";

// An empty field leaves its part of the page alone, and an empty caption changes nothing. A title
// also marks its tag with data-given. The lone byte A9 is not valid UTF-8 and comes out as U+FFFD,
// the bytes EF BF BD.
TEST(PageCaption, TitleAndAttributionGoInEscapedAndNothingElseChanges) {
  struct TCase {
    TPageCaption Caption;
    std::string Expected;
  };
  const TCase cases[] = {
      {{}, kPage},
      {{"Rosé <b>&\"x\"", ""},
       "<head>\n<title data-given>Rosé &lt;b&gt;&amp;&quot;x&quot;</title>\n</head>\n<body>\n"
       "<h1>x</h1>\n</body>\n</html>\n"},
      {{"", "\xA9 Me & <i>you</i>"},
       "<head>\n<title>Ardentile viewer</title>\n</head>\n<body>\n<h1>x</h1>\n"
       "<footer class=\"ardentile-attribution\">\xEF\xBF\xBD Me &amp; &lt;i&gt;you&lt;/i&gt;"
       "</footer>\n</body>\n</html>\n"},
  };
  for (const TCase& c : cases) {
    std::string page = kPage;
    CaptionPage(page, c.Caption);
    EXPECT_EQ(page, c.Expected) << c.Caption.Title << c.Caption.Attribution;
  }
}

// The PanoJS page's filled-in lines stay as the job writes them, with its CR LF line ends.
TEST(PageCaption, ThePanoJSPageKeepsItsFilledInLines) {
  const std::string page =
      "<title>Ardentile viewer</title>\n<body>\n  <h1>@2@@@</h1>\n<script>\n  // @1@@@\n"
      "</script>\n</body>\n";
  std::string plain = page;
  // Filling in comes first: the prefix "photo_00000_" yields the heading "photo" and the viewer's
  // 'photo_', and the line ends become CR LF, which the added footer must then follow.
  WritePanoJSPage(plain, "/out/img/photo_00000_", 700, 500, 256);
  std::string captioned = plain;
  CaptionPage(captioned, {"A title", "Credit"});
  EXPECT_EQ(captioned,
            "<title data-given>A title</title>\r\n<body>\r\n  <h1>photo</h1>\r\n<script>\r\n"
            "  createViewer( viewer1, 'viewer1', 'img', 'photo_', 700, 500, 256 );\r\n"
            "</script>\r\n<footer class=\"ardentile-attribution\">Credit</footer>\r\n</body>\r\n");
}

}  // namespace
}  // namespace ardentile
