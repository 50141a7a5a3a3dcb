/*
 * Works out one output folder for each input image, and turns the results of a run into a summary
 * text and a process exit status. The functions share no state. Planning is all or nothing: two
 * inputs that lead to the same folder refuse the whole batch.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <map>

#include "cli/TerminalText.h"
#include "layouts/ImageName.h"

namespace ardentile {

namespace fs = std::filesystem;

std::vector<TBatchItem> PlanBatch(const std::vector<fs::path>& inputs,
                                  const std::optional<fs::path>& output, std::string& refusal) {
  refusal.clear();
  std::vector<TBatchItem> items;
  std::map<fs::path, fs::path> taken;  // output folder -> the input that has it
  for (const fs::path& input : inputs) {
    fs::path folder;
    // A lone input fills the given folder itself; several would collide there, so each gets a
    // subfolder.
    if (output && inputs.size() == 1)
      folder = *output;
    else if (output)
      folder = *output / ImageNameOf(input);
    else if (NamedAsTheInput(input))  // beside it, that name is its own path
      folder = input.parent_path() / (input.filename().string() + ".tiles");
    else
      folder = input.parent_path() / ImageNameOf(input);
    // Map keys compare as text, so spellings are unified first: out/./a becomes out/a, and out/a/
    // loses its slash through parent_path. Symbolic links are not resolved.
    folder = folder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    // emplace keeps an existing entry, so on a clash at->second is the earlier input. The same
    // input given twice clashes too.
    const auto [at, fresh] = taken.emplace(folder, input);
    if (!fresh) {
      refusal = input.string() + " and " + at->second.string() + " would both go to " +
                folder.string() + ": give images of one name in separate runs, or rename one";
      // No inputs also give an empty list; only a non-empty refusal marks a clash.
      return {};
    }
    items.push_back({input, folder});
  }
  return items;
}

std::string BatchSummary(const std::vector<TImageResult>& results) {
  const auto count = [&](TImageOutcome outcome) {
    return std::count_if(results.begin(), results.end(),
                         [&](const TImageResult& r) { return r.Outcome == outcome; });
  };
  std::string text = std::to_string(results.size()) + " images:";
  const struct {
    TImageOutcome outcome;
    const char* name;
  } kinds[] = {{TImageOutcome::Completed, "completed"},
               {TImageOutcome::Failed, "failed"},
               {TImageOutcome::Stopped, "stopped"},
               {TImageOutcome::NotStarted, "not started"}};
  const char* separator = " ";
  for (const auto& kind : kinds) {
    const auto n = count(kind.outcome);
    // Completed is shown even at zero, as in "3 images: 0 completed, 2 failed, 1 stopped".
    if (n == 0 && kind.outcome != TImageOutcome::Completed) continue;
    text += separator + std::to_string(n) + " " + kind.name;
    separator = ", ";
  }
  text += "\n";
  for (const TImageResult& result : results)
    if (result.Outcome == TImageOutcome::Failed)
      text += "failed: " + TerminalText(result.Input.string() + ": " + result.Reason) + "\n";
  return text;
}

int BatchExitStatus(const std::vector<TImageResult>& results) {
  const auto any = [&](TImageOutcome outcome) {
    return std::any_of(results.begin(), results.end(),
                       [&](const TImageResult& r) { return r.Outcome == outcome; });
  };
  // Interruption outranks failure: one failed and one stopped image give 130, the shell's 128 +
  // SIGINT. Empty results give 0.
  if (any(TImageOutcome::Stopped) || any(TImageOutcome::NotStarted)) return 130;
  return any(TImageOutcome::Failed) ? 1 : 0;
}

}  // namespace ardentile
