/*
 * Defines --resume, --shard and --merge and turns their values into the TJobPart a job runs with.
 * The same parsing functions serve the option validators and the later conversion, so what the
 * parser accepts is what Part can read. AddResumeOptions binds the options to a TResumeOptions,
 * which must outlive the parsing; Part is called afterwards.
 */
#include "cli/ResumeOptions.h"

#include <charconv>

namespace ardentile {

namespace {

bool ParseCount(std::string_view text, uint32_t& value) {
  // Six characters are enough for kMaxShards, 100000. Refusing a leading zero rules out 0 itself
  // as well as forms such as 007.
  if (text.empty() || text.size() > 6 || text.front() == '0') return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1 &&
         value <= kMaxShards;
}

}  // namespace

// "3/8" gives 3 and 8; "5/4" fails the last comparison, and "1/2/3" fails because "2/3" is not all
// digits. The outputs may have been written even when the result is false.
bool ParseShard(const std::string& text, uint32_t& shard, uint32_t& shards) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view all = text;
  return ParseCount(all.substr(0, slash), shard) && ParseCount(all.substr(slash + 1), shards) &&
         shard <= shards;
}

TJobPart TResumeOptions::Part() const {
  TJobPart part;
  part.Resume = Resume;
  // The result can be ignored because the option's validator has already accepted this text.
  if (!Shard.empty()) ParseShard(Shard, part.Shard, part.Shards);
  if (Merge != 0) {
    part.Merge = true;
    part.Shards = Merge;
  }
  return part;
}

void AddResumeOptions(CLI::App& app, TResumeOptions& options) {
  app.add_flag("--resume", options.Resume,
               "Continue an interrupted job in its output folder: the tiles already there are "
               "kept and reading starts at the first tile row not complete. Refused when the "
               "folder's job was made from another input or with other settings");
  auto* shard =
      app.add_option("--shard", options.Shard,
                     "Do shard K of N of the job, K from 1 to N: its share of the full-resolution "
                     "tile rows and the lower-level tiles made from them alone. The N shards may "
                     "run at the same time, on machines that share the output folder, each with "
                     "the same options")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                // The numbers are parsed only to test them; the option keeps its text, which Part
                // reads again.
                uint32_t k = 0, n = 0;
                if (ParseShard(text, k, n)) return {};
                return "expected K/N with 1 <= K <= N <= " + std::to_string(kMaxShards) +
                       ", got \"" + text + "\"";
              },
              ""))
          ->option_text("K/N");
  auto* merge =
      app.add_option("--merge", options.Merge,
                     "Once all N shards have completed: build the rest of the lower levels and "
                     "write the page, descriptors and viewer files, with the same options as the "
                     "shards. The output is then that of one run of the whole job")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                uint32_t n = 0;
                if (ParseCount(text, n)) return {};
                return "expected a number of shards from 1 to " + std::to_string(kMaxShards) +
                       ", got \"" + text + "\"";
              },
              ""))
          ->option_text("N");
  // Part would let the merge count overwrite the shard count, so the parser refuses the two
  // options together.
  shard->excludes(merge);
}

}  // namespace ardentile
