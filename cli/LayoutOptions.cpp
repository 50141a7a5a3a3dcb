/*
 * Writes the help for the layout options and checks the options given against the chosen layout,
 * both from what the layouts report through Limits, OwnOptions and Help. The help functions walk
 * the whole list, and those for tile size and quality merge layouts that say the same through
 * Grouped. The checks return a refusal as text, empty when the request is accepted, and add notes
 * for options that are merely ignored. CheckLayoutRequest covers quality, tile size and the shared
 * options in one call; CheckOwnOption takes one layout-specific option at a time.
 */
#include "cli/LayoutOptions.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "layouts/JobFiles.h"

namespace ardentile {
namespace {

// Compares whole names, dashes included, so the request must list options as LayoutOptionNames
// spells them.
bool Given(const TLayoutRequest& request, std::string_view option) {
  return std::find(request.Given.begin(), request.Given.end(), option) != request.Given.end();
}

// The sizes a layout takes: "always 256", "128, 256 (the default), 512 or 1024" or
// "16 to 4096 (default 254, 256 with the overlap)".
std::string TileSizes(const TLayout& layout) {
  const TLayoutLimits limits = layout.Limits();
  if (limits.FixedTileSize()) return "always " + std::to_string(limits.MinTileSize);
  if (!limits.TileSizes.empty()) {
    std::vector<std::string> sizes;
    for (const uint32_t size : limits.TileSizes)
      sizes.push_back(std::to_string(size) +
                      (size == limits.DefaultTileSize ? " (the default)" : ""));
    return JoinNames(sizes, " or ");
  }
  std::string text = std::to_string(limits.MinTileSize) + " to " +
                     std::to_string(limits.MaxTileSize) + " (default " +
                     std::to_string(limits.DefaultTileSize);
  // The overlap is read with default job settings and lies on both sides of a tile: a default of
  // 254 with overlap 1 gives 254 + 2 * 1 = 256. The value must be empty or begin with a number,
  // since stoul throws on other text.
  const std::string overlap = layout.OwnValue(TJobSettings{}, "overlap");
  if (!overlap.empty() && overlap != "0")
    text += ", " + std::to_string(limits.DefaultTileSize + 2 * std::stoul(overlap)) +
            " with the overlap";
  return text + ")";
}

// A text and the names of the layouts it holds for.
using TGroups = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The layouts grouped by what is said of them, in the order each text first comes; nothing
// said, nothing listed.
TGroups Grouped(const TLayoutList& layouts,
                const std::function<std::string(const TLayout&)>& text) {
  TGroups groups;
  for (const TLayout* layout : layouts) {
    const std::string said = text(*layout);
    if (said.empty()) continue;
    // A linear search rather than a map, because a map would sort the texts and lose the order of
    // the layouts.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& entry) { return entry.first == said; });
    // Inserting may move the vector's storage, so the iterator is taken anew from insert.
    if (group == groups.end()) group = groups.insert(groups.end(), {said, {}});
    group->second.emplace_back(layout->Name());
  }
  return groups;
}

// Returns the refusal, or an empty string when the size is accepted or ignored. The override is
// tested first: such a layout gets a note whatever the size, even one that TakesTileSize would
// turn down.
std::string CheckTileSize(const TLayout& layout, const TLayoutLimits& limits, uint32_t size,
                          std::vector<std::string>& notes) {
  const std::string name(layout.Name());
  const std::string fixed = std::to_string(limits.MinTileSize);
  if (limits.OverridesTileSize) {
    notes.push_back("--tile-size is ignored: " + name + " tiles are always " + fixed + " pixels");
    return {};
  }
  if (limits.TakesTileSize(size)) return {};
  if (limits.FixedTileSize())
    return "--tile-size: " + name + " tiles are always " + fixed + " \u00d7 " + fixed + " pixels";
  if (limits.TileSizes.empty())
    return "--tile-size for " + name + " is " + std::to_string(limits.MinTileSize) + " to " +
           std::to_string(limits.MaxTileSize);
  std::vector<std::string> sizes;
  for (const uint32_t taken : limits.TileSizes) sizes.push_back(std::to_string(taken));
  return "--tile-size for " + name + " is " + JoinNames(sizes, " or ");
}

// The layouts that take an option.
std::vector<std::string> Takers(const TLayoutList& layouts, TLayoutOption option) {
  std::vector<std::string> takers;
  for (const TLayout* layout : layouts)
    if (layout->Limits().Takes(option)) takers.emplace_back(layout->Name());
  return takers;
}

// The options given that the layout does not take: noted when it leaves them aside, else
// refused with the layouts that take them, together with the other options those take and
// this one does not.
std::string CheckOthers(const TLayout& layout, const TLayoutList& layouts,
                        const TLayoutRequest& request, std::vector<std::string>& notes) {
  // Options with the same takers share a group, so one refusal can tell the user all that
  // switching layout would offer. If layouts A and B both take --format and --chroma and the
  // chosen one takes neither, giving --format alone names both options and both layouts.
  const TLayoutLimits limits = layout.Limits();
  struct TGroup {
    std::vector<std::string> Takers, Options;
    bool Given = false;
  };
  std::vector<TGroup> groups;
  for (const TLayoutOptionName& option : LayoutOptionNames()) {
    if (limits.Takes(option.Option)) continue;
    // A layout that gives a reason for ignoring options never reaches the grouping below, so it
    // refuses none of them here.
    if (!limits.IgnoredBecause.empty()) {
      if (Given(request, option.Name))
        notes.push_back(std::string(option.Name) + " is ignored: " + limits.IgnoredBecause);
      continue;
    }
    const std::vector<std::string> takers = Takers(layouts, option.Option);
    // Takers lists names in the order of the layouts, so equal sets compare equal as vectors.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const TGroup& other) { return other.Takers == takers; });
    if (group == groups.end()) group = groups.insert(groups.end(), {takers, {}, false});
    group->Options.emplace_back(option.Name);
    group->Given = group->Given || Given(request, option.Name);
  }
  // Reports just the first group with a given option, in the order of LayoutOptionNames; a second
  // misplaced option shows up once the first is gone.
  for (const TGroup& group : groups)
    if (group.Given)
      return JoinNames(group.Options) + (group.Options.size() == 1 ? " is" : " are") +
             " for --layout " + JoinNames(group.Takers, " or ");
  return {};
}

}  // namespace

const std::vector<TLayoutOptionName>& LayoutOptionNames() {
  static const std::vector<TLayoutOptionName> names{
      {"--format", TLayoutOption::Format},
      {"--chroma", TLayoutOption::Chroma},
      {"--container", TLayoutOption::Container},
  };
  return names;
}

// Gives one entry per option name, the first layout's where several share it; OwnOptionHelp
// gathers how their values differ. Entries are moved out of the list, which relies on OwnOptions
// returning it by value: moving from a stored list would empty the layout's own entries.
std::vector<TLayoutOwnOption> OwnOptionsOf(const TLayoutList& layouts) {
  std::vector<TLayoutOwnOption> options;
  for (const TLayout* layout : layouts)
    for (TLayoutOwnOption& option : layout->OwnOptions())
      if (std::none_of(options.begin(), options.end(),
                       [&](const TLayoutOwnOption& seen) { return seen.Name == option.Name; }))
        options.push_back(std::move(option));
  return options;
}

namespace {

// Looks the option up by its name without dashes. An empty result also serves the callers as the
// answer that this layout does not take it.
std::optional<TLayoutOwnOption> OwnOption(const TLayout& layout, const std::string& name) {
  for (TLayoutOwnOption& option : layout.OwnOptions())
    if (option.Name == name) return std::move(option);
  return std::nullopt;
}

// "onepixel (the default), onetile or one", "0 to 8 (default 1)"; empty for a flag or a text,
// whose help says what it takes.
std::string ValuesText(const TLayoutOwnOption& option) {
  if (option.Kind == TOwnOptionKind::Number)
    return std::to_string(option.Least) + " to " + std::to_string(option.Most) + " (default " +
           option.Default + ")";
  std::vector<std::string> values;
  for (std::size_t i = 0; i < option.Values.size(); ++i) {
    std::vector<std::string> notes;
    if (option.Values[i] == option.Default) notes.emplace_back("the default");
    // ValueNotes may be shorter than Values, so the index is checked before a note is read. A
    // default value with a note shows both in one pair of brackets.
    if (i < option.ValueNotes.size() && !option.ValueNotes[i].empty())
      notes.push_back(option.ValueNotes[i]);
    values.push_back(option.Values[i] + (notes.empty() ? "" : " (" + JoinNames(notes, ", ") + ")"));
  }
  return JoinNames(values, " or ");
}

}  // namespace

// The sentence is the first non-empty help among the takers, while the values are listed for each
// taker.
std::string OwnOptionHelp(const TLayoutList& layouts, const std::string& name) {
  std::vector<std::string> takers, values;
  std::string help;
  for (const TLayout* layout : layouts) {
    const std::optional<TLayoutOwnOption> option = OwnOption(*layout, name);
    if (!option) continue;
    takers.emplace_back(layout->Name());
    if (help.empty()) help = option->Help;
    // Pushed even when empty, so that values[i] stays in step with takers[i] in the loop below.
    values.push_back(ValuesText(*option));
  }
  std::string text = JoinNames(takers) + " only: " + help;
  // One layout's values follow the sentence; several layouts' each follow their name.
  for (std::size_t i = 0; i < takers.size(); ++i)
    if (!values[i].empty())
      text += takers.size() == 1 ? ", " + values[i] : "; " + takers[i] + ": " + values[i];
  return text;
}

// Returns a refusal or an empty string, like the checks above, but may also rewrite the value: a
// number that parses is put in plain decimal form before Takes sees it. One that does not parse is
// left as typed for Takes to judge. If the layout lacks the option, its reason for ignoring
// options decides between a note and a refusal.
std::string CheckOwnOption(const TLayout& layout, const TLayoutList& layouts,
                           const std::string& name, std::string& value,
                           std::vector<std::string>& notes) {
  const std::string option = "--" + name;
  if (const std::optional<TLayoutOwnOption> own = OwnOption(layout, name)) {
    if (own->Kind == TOwnOptionKind::Text) {
      // A text has no list or range to quote, so its own Check supplies the wording of the
      // refusal.
      if (const std::string expected = own->Check(value); !expected.empty())
        return option + ": " + expected;
      return {};
    }
    if (own->Kind == TOwnOptionKind::Number) {
      uint32_t number = 0;
      if (ParseDecimal(value, number)) value = std::to_string(number);
    }
    if (own->Takes(value)) return {};
    const std::string layoutName(layout.Name());
    if (own->Kind == TOwnOptionKind::Number)
      return option + " for " + layoutName + " is " + std::to_string(own->Least) + " to " +
             std::to_string(own->Most);
    return option + " for " + layoutName + " is " + JoinNames(own->Values, " or ");
  }
  const TLayoutLimits limits = layout.Limits();
  if (!limits.IgnoredBecause.empty()) {
    notes.push_back(option + " is ignored: " + limits.IgnoredBecause);
    return {};
  }
  std::vector<std::string> takers;
  for (const TLayout* other : layouts)
    if (OwnOption(*other, name)) takers.emplace_back(other->Name());
  return option + " is for --layout " + JoinNames(takers, " or ");
}

// Puts commas between names and the given word before the last: a, b, c with " or " becomes "a, b
// or c". The first name is tested first, so a single name gets no separator; an empty list gives
// an empty text.
std::string JoinNames(const std::vector<std::string>& names, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(last) : ", ") + names[i];
  return text;
}

// Names stay in list order, but the default layout's line is moved to the front of the
// descriptions. With A: x read first and B the default, the lines become "B: y; A: x". A layout
// without a line is still named.
std::string LayoutHelp(const TLayoutList& layouts, std::string_view defaultName) {
  std::vector<std::string> names;
  std::string lines;
  for (const TLayout* layout : layouts) {
    const TLayoutHelp help = layout->Help();
    const bool chosen = layout->Name() == defaultName;
    names.push_back(std::string(layout->Name()) +
                    (help.Aside.empty() ? "" : " (" + help.Aside + ")") +
                    (chosen ? " (the default)" : ""));
    if (help.Line.empty()) continue;
    const std::string line = std::string(layout->Name()) + ": " + help.Line;
    lines = chosen ? line + (lines.empty() ? "" : "; " + lines)
                   : lines + (lines.empty() ? "" : "; ") + line;
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text + (lines.empty() ? "" : ". " + lines);
}

// TileSizes has a text for every layout, so Grouped drops none of them here.
std::string TileSizeHelp(const TLayoutList& layouts) {
  std::string text;
  for (const auto& [sizes, names] : Grouped(layouts, TileSizes))
    text += (text.empty() ? "" : "; ") + JoinNames(names) + ": " + sizes;
  return text;
}

// The first layout's range is taken as the usual one, so the order of the list decides which
// layouts are written as exceptions.
std::string QualityHelp(const TLayoutList& layouts, int defaultQuality) {
  if (layouts.empty()) return {};
  const TLayoutLimits usual = layouts.front()->Limits();
  std::string text = "from " + std::to_string(usual.MinQuality) + " to " +
                     std::to_string(usual.MaxQuality) + " (default " +
                     std::to_string(defaultQuality) + ")";
  const auto other = [&usual](const TLayout& layout) -> std::string {
    const TLayoutLimits limits = layout.Limits();
    // An empty text makes Grouped leave the layout out. Otherwise the lower end is always given
    // and the upper only when it differs: against a usual 1 to 100, a range of 50 to 100 reads
    // "from 50".
    if (limits.MinQuality == usual.MinQuality && limits.MaxQuality == usual.MaxQuality) return {};
    return "from " + std::to_string(limits.MinQuality) +
           (limits.MaxQuality == usual.MaxQuality ? ""
                                                  : " to " + std::to_string(limits.MaxQuality));
  };
  for (const auto& [range, names] : Grouped(layouts, other))
    text += "; " + range + " for " + JoinNames(names);
  return text;
}

// Gives a prefix for an option's help, empty when no layout needs singling out. Comparing counts
// is enough, as Takers adds a layout at most once per entry.
std::string OnlyFor(const TLayoutList& layouts, TLayoutOption option) {
  const std::vector<std::string> takers = Takers(layouts, option);
  if (takers.size() == layouts.size()) return {};
  return JoinNames(takers) + " only: ";
}

// The span from the lowest minimum to the highest maximum, so a quality inside it may still be
// refused for the chosen layout by CheckLayoutRequest. It starts inverted so that the layouts set
// both ends; an empty list returns 100 and 1 as they stand.
std::pair<int, int> QualityRange(const TLayoutList& layouts) {
  std::pair<int, int> range{100, 1};
  for (const TLayout* layout : layouts) {
    const TLayoutLimits limits = layout->Limits();
    range.first = std::min(range.first, limits.MinQuality);
    range.second = std::max(range.second, limits.MaxQuality);
  }
  return range;
}

// The checks run in order and stop at the first refusal, so at most one is reported. A request
// without a tile size skips that check.
TLayoutCheck CheckLayoutRequest(const TLayout& layout, const TLayoutList& layouts,
                                const TLayoutRequest& request) {
  const TLayoutLimits limits = layout.Limits();
  const std::string name(layout.Name());
  TLayoutCheck check;
  if (request.Quality < limits.MinQuality || request.Quality > limits.MaxQuality)
    check.Refusal = "--quality for " + name + " is " + std::to_string(limits.MinQuality) + " to " +
                    std::to_string(limits.MaxQuality);
  if (check.Refusal.empty() && request.TileSize)
    check.Refusal = CheckTileSize(layout, limits, *request.TileSize, check.Notes);
  if (check.Refusal.empty()) check.Refusal = CheckOthers(layout, layouts, request, check.Notes);
  // A tile size may already have been noted as ignored when CheckOthers refuses; with a refusal
  // the notes are dropped, so a caller gets one or the other.
  if (!check.Refusal.empty()) check.Notes.clear();
  return check;
}

}  // namespace ardentile
