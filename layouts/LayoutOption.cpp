/*
 * Makes option declarations and judges values against them. The word, number and text makers each
 * start from a flag declaration, then set Kind and the fields that Takes reads for it; RecordedAs
 * can be wrapped around the result of any maker. Takes accepts a value only in its one recorded
 * spelling.
 */
#include "layouts/LayoutOption.h"

#include <algorithm>
#include <utility>

#include "layouts/JobFiles.h"

namespace ardentile {

bool TLayoutOwnOption::Takes(const std::string& value) const {
  switch (Kind) {
    case TOwnOptionKind::Flag:
      return value == "1";
    case TOwnOptionKind::Word:
      return std::find(Values.begin(), Values.end(), value) != Values.end();
    case TOwnOptionKind::Number: {
      // As written: no leading zeros, so that one number has one record line.
      uint32_t number = 0;
      // Both ends of the range count: with Least 1 and Most 8, "8" is taken, "08" and "9" are not.
      return ParseDecimal(value, number) && std::to_string(number) == value && number >= Least &&
             number <= Most;
    }
    case TOwnOptionKind::Text: {
      // The check may rewrite its argument, so it gets a copy; a value that the check would change
      // is refused. Without a check no text is taken.
      std::string usual = value;
      return Check != nullptr && Check(usual).empty() && usual == value;
    }
  }
  return false;
}

TLayoutOwnOption FlagOption(std::string name, std::string help) {
  TLayoutOwnOption option;
  option.Name = std::move(name);
  option.Help = std::move(help);
  return option;
}

TLayoutOwnOption WordOption(std::string name, std::vector<std::string> values,
                            std::string defaultValue, std::string help) {
  TLayoutOwnOption option = FlagOption(std::move(name), std::move(help));
  option.Kind = TOwnOptionKind::Word;
  option.Values = std::move(values);
  option.Default = std::move(defaultValue);
  return option;
}

TLayoutOwnOption NumberOption(std::string name, uint32_t least, uint32_t most,
                              uint32_t defaultValue, std::string help) {
  TLayoutOwnOption option = FlagOption(std::move(name), std::move(help));
  option.Kind = TOwnOptionKind::Number;
  option.Least = least;
  option.Most = most;
  // Written by std::to_string, the default has the spelling Takes demands.
  option.Default = std::to_string(defaultValue);
  return option;
}

TLayoutOwnOption TextOption(std::string name, std::string valueName, TTextCheck check,
                            std::string help) {
  TLayoutOwnOption option = FlagOption(std::move(name), std::move(help));
  option.Kind = TOwnOptionKind::Text;
  option.ValueName = std::move(valueName);
  option.Check = check;
  return option;
}

TLayoutOwnOption RecordedAs(TLayoutOwnOption option, std::string key) {
  option.RecordKey = std::move(key);
  return option;
}

}  // namespace ardentile
