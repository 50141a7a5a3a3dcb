#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ardentile {

// What an option takes: nothing (a flag, given or not), one of a few words, a whole number
// in a range, or a text its own check accepts.
enum class TOwnOptionKind { Flag, Word, Number, Text };

// Checks a text given to an option and puts it in its usual form; what was expected, empty
// when it is taken.
using TTextCheck = std::string (*)(std::string& text);

// An option one layout declares for itself, as a library operation declares its arguments:
// the command line's parser, its help, its checks and the job record are made from the
// declarations, so that a layout's option is a line of the layout's own file.
struct TLayoutOwnOption {
  // On the command line after "--", in TJobSettings::LayoutValues and in the record.
  std::string Name;
  TOwnOptionKind Kind = TOwnOptionKind::Flag;
  // The words it takes (Word), and what the help says beside each ("3.0"), when anything.
  std::vector<std::string> Values;
  std::vector<std::string> ValueNotes;
  // What a job that leaves it out does: one of Values, a number in range, or a text; empty
  // for a flag, and for a text whose absence the layout reads as nothing given.
  std::string Default;
  // What it does, for the help: a sentence without the values or range, which the help adds.
  std::string Help;
  // The range of a Number.
  uint32_t Least = 0;
  uint32_t Most = 0;
  // The check of a Text.
  TTextCheck Check = nullptr;
  // What the help shows after the option for its value ("URL"); empty: made from the kind.
  std::string ValueName;
  // What the window shows beside its control ("IIIF"); empty: its name, capitalised.
  std::string Caption;
  // For an option older than the declarations, the record's key it has always been kept
  // under, with its default written out as it always was; empty: a line `option-NAME=VALUE`,
  // absent at the default.
  std::string RecordKey;

  bool Flag() const { return Kind == TOwnOptionKind::Flag; }
  // Whether `value`, as the record and the settings hold it, is one the option takes.
  bool Takes(const std::string& value) const;
};

TLayoutOwnOption FlagOption(std::string name, std::string help);
TLayoutOwnOption WordOption(std::string name, std::vector<std::string> values,
                            std::string defaultValue, std::string help);
TLayoutOwnOption NumberOption(std::string name, uint32_t least, uint32_t most,
                              uint32_t defaultValue, std::string help);
TLayoutOwnOption TextOption(std::string name, std::string valueName, TTextCheck check,
                            std::string help);
// The option kept in the record under `key`, as it always was (TLayoutOwnOption::RecordKey).
TLayoutOwnOption RecordedAs(TLayoutOwnOption option, std::string key);

// The layout's own options a job was asked for, by name, with their value ("1" for a flag
// given). An option at its default is absent, so that a job without it keeps the record of
// one of an earlier build: the record holds each as a line `option-NAME=VALUE`.
using TLayoutValues = std::map<std::string, std::string>;

}  // namespace ardentile
