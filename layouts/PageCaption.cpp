/*
 * Edits a viewer page's text in place; a text whose anchor the page lacks is left out without an
 * error.
 */
#include "layouts/PageCaption.h"

#include <string_view>

#include "layouts/TextFile.h"
#include "layouts/WebText.h"

namespace ardentile {
namespace {

// Has to match the page's title line byte for byte.
constexpr std::string_view kTemplateTitle = "<title>Ardentile viewer</title>";

std::string Shown(const std::string& text) {
  return HtmlText(ShownUtf8(text));
}

}  // namespace

void CaptionPage(std::string& page, const TPageCaption& caption) {
  if (!caption.Title.empty()) {
    const auto at = page.find(kTemplateTitle);
    if (at != std::string::npos)
      page.replace(at, kTemplateTitle.size(),
                   "<title data-given>" + Shown(caption.Title) + "</title>");
  }
  if (!caption.Attribution.empty()) {
    // Searched from the end, so an earlier "</body>" in the page is passed over.
    const auto at = page.rfind("</body>");
    if (at != std::string::npos) {
      const bool crlf = at >= 2 && page.compare(at - 2, 2, "\r\n") == 0;
      page.insert(at, "<footer class=\"ardentile-attribution\">" + Shown(caption.Attribution) +
                          "</footer>" + (crlf ? "\r\n" : "\n"));
    }
  }
}

}  // namespace ardentile
