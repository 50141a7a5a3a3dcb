#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ardentile {

// How JPEG tiles keep colour: 4:2:0 halves the chroma both ways, 4:4:4 keeps fine colour edges.
enum class TChroma { Sub420, Full444 };

// Where the output goes: the folder itself, or one zip file named after it.
enum class TContainer { Folder, Zip };

// Everything a job is asked to do, as one value. The window and the command line each fill
// one in; the job reads nothing else of them.
struct TJobSettings {
  std::filesystem::path Input;
  // The output folder; with a zip container the archive is this path plus ".zip".
  std::filesystem::path Output;
  // A registered layout name (dzi, iiif, xyz...).
  std::string Layout = "dzi";
  // 0: the layout's default.
  uint32_t TileSize = 0;
  // -1: the layout's default.
  int Overlap = -1;
  // JPEG and WebP quality, 1 to 100.
  int Quality = 90;
  // Filter of the halvings: 0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos-3.
  int Filter = 3;
  TChroma Chroma = TChroma::Sub420;
  // A registered tile format name (jpeg, webp, png).
  std::string Format = "jpeg";
  TContainer Container = TContainer::Folder;
  // What transparent pixels and padding become when the tiles cannot carry alpha.
  std::array<uint8_t, 3> Background{255, 255, 255};
  int IiifVersion = 3;
  // The IIIF image id; empty: the folder the page is loaded from.
  std::string IiifId;
  // Worker threads for pixel work; 0 one per core, 1 strictly sequential.
  int Threads = 0;
};

}  // namespace ardentile
