#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/Layout.h"

namespace ardentile {

// The command line's words for what the layouts take, and its checks of what was asked of
// one, all worked out from the layouts' own limits: a layout added to the list is offered,
// described and checked with no word of it here.

using TLayoutList = std::vector<const TLayout*>;

// A setting some layouts take, by its option on the command line.
struct TLayoutOptionName {
  const char* Name;
  TLayoutOption Option;
};
const std::vector<TLayoutOptionName>& LayoutOptionNames();

// "a, b and c" (or "a or b" with `last` " or ").
std::string JoinNames(const std::vector<std::string>& names, std::string_view last = " and ");

// "panojs, zoomify (...), dzi (the default). dzi: what it makes; panojs: ..."; the default
// layout's line first.
std::string LayoutHelp(const TLayoutList& layouts, std::string_view defaultName);
// "panojs and none: 128, 256 (the default), 512 or 1024; dzi: 16 to 4096 (default 254)..."
std::string TileSizeHelp(const TLayoutList& layouts);
// "from 5 to 100 (default 90); from 1 for dzi, iiif and xyz": the first layout's range, then
// the others'.
std::string QualityHelp(const TLayoutList& layouts, int defaultQuality);
// "dzi, iiif and xyz only: " for an option some layouts leave aside; empty when all take it.
std::string OnlyFor(const TLayoutList& layouts, TLayoutOption option);
// The lowest and highest quality any layout takes.
std::pair<int, int> QualityRange(const TLayoutList& layouts);

// The layouts' own options, each once by name, in the order the layouts declare them.
std::vector<TLayoutOwnOption> OwnOptionsOf(const TLayoutList& layouts);
// "dzi and google only: how far down...: dzi: onepixel (the default), onetile or one; ...";
// with one layout, its values after the sentence: "dzi only: ..., 0 to 8 (default 1)".
std::string OwnOptionHelp(const TLayoutList& layouts, const std::string& name);
// A refusal of the value given to the layout's own option `name` (empty when it takes it,
// and then `value` is in the form the settings and the record hold), or a note when the
// layout leaves the option aside.
std::string CheckOwnOption(const TLayout& layout, const TLayoutList& layouts,
                           const std::string& name, std::string& value,
                           std::vector<std::string>& notes);

// What the command line asked of the chosen layout.
struct TLayoutRequest {
  std::optional<uint32_t> TileSize;  // when given
  int Quality = 90;
  // Every option given, by its name ("--format").
  std::vector<std::string> Given;
};

// A refusal (a usage error; empty when there is none), or notes on what the layout leaves
// aside ("--format is ignored: ...").
struct TLayoutCheck {
  std::string Refusal;
  std::vector<std::string> Notes;
};
TLayoutCheck CheckLayoutRequest(const TLayout& layout, const TLayoutList& layouts,
                                const TLayoutRequest& request);

}  // namespace ardentile
