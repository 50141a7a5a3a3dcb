#pragma once

#include <string>

namespace ardentile {

// What a job's page says of the image besides its name (--title, --attribution); empty
// texts for none.
struct TPageCaption {
  std::string Title;
  std::string Attribution;

  bool empty() const { return Title.empty() && Attribution.empty(); }
};

// Puts the caption into a viewer page on its way out of the archive: the title in the
// page's <title> line, marked data-given so that the page's script keeps it (and shows it
// as the heading where the script writes the heading), and the attribution as a footer
// before </body>; both escaped as HTML text, bytes that are not UTF-8 shown as U+FFFD. The
// page's other lines, the filled-in ones included, stay as they are, with their line ends.
void CaptionPage(std::string& page, const TPageCaption& caption);

}  // namespace ardentile
