#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "engine/JobPart.h"

namespace ardentile {

// The options that continue an interrupted job and split one job across machines.
struct TResumeOptions {
  bool Resume = false;
  std::string Shard;  // K/N
  uint32_t Merge = 0;

  // The part of the job they ask for (the options are checked when parsed).
  TJobPart Part() const;
};

// Adds --resume, --shard K/N and --merge N to the parser.
void AddResumeOptions(CLI::App& app, TResumeOptions& options);

// K and N of a K/N text with 1 <= K <= N <= kMaxShards; false when it is not one.
bool ParseShard(const std::string& text, uint32_t& shard, uint32_t& shards);
inline constexpr uint32_t kMaxShards = 100000;

}  // namespace ardentile
