#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ardentile {

// One image of a command line and the folder its pyramid goes to.
struct TBatchItem {
  std::filesystem::path Input;
  std::filesystem::path Output;
};

// Where each input goes: with one input, the output folder itself (or a folder named after the
// input beside it: photo/ for photo.tif, scan.tiles/ for scan, which has no extension, and
// for ...png, whose stem would climb); with several, OUTPUT/NAME, NAME as ImageNameOf gives
// it (or beside each input as for one). Inputs and
// output are absolute. Gives the reason instead when two inputs would share a folder, so that
// no image overwrites another's pyramid.
std::vector<TBatchItem> PlanBatch(const std::vector<std::filesystem::path>& inputs,
                                  const std::optional<std::filesystem::path>& output,
                                  std::string& refusal);

enum class TImageOutcome { Completed, Failed, Stopped, NotStarted };

struct TImageResult {
  std::filesystem::path Input;
  TImageOutcome Outcome = TImageOutcome::NotStarted;
  std::string Reason;  // for a failed image
};

// "3 images: 2 completed, 1 failed", then one line per failed image with its reason.
std::string BatchSummary(const std::vector<TImageResult>& results);

// 0 when every image completed, 130 when stopped, else 1.
int BatchExitStatus(const std::vector<TImageResult>& results);

}  // namespace ardentile
