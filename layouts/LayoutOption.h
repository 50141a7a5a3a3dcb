#pragma once

#include <map>
#include <string>
#include <vector>

namespace ardentile {

// An option one layout declares for itself, as a library operation declares its arguments:
// the command line's parser, its help, its checks and the job record are made from the
// declarations, so that a layout's option is a line of the layout's own file.
struct TLayoutOwnOption {
  // On the command line after "--", in TJobSettings::LayoutValues and in the record.
  std::string Name;
  // The words it takes; none for a flag, which is given or not.
  std::vector<std::string> Values;
  // What a job that leaves it out does: one of Values; empty for a flag.
  std::string Default;
  // What it does, for the help: a sentence without the values, which the help lists.
  std::string Help;

  bool Flag() const { return Values.empty(); }
  bool Takes(const std::string& value) const;
};

// The layout's own options a job was asked for, by name, with their value ("1" for a flag
// given). An option at its default is absent, so that a job without it keeps the record of
// one of an earlier build: the record holds each as a line `option-NAME=VALUE`.
using TLayoutValues = std::map<std::string, std::string>;

}  // namespace ardentile
