#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace ardentile {

// How JPEG tiles keep colour: 4:2:0 halves the chroma both ways, 4:4:4 keeps fine colour edges.
enum class TChroma { Sub420, Full444 };

// Where the output goes: the folder itself, or one zip file named after it (.zip), or a
// .szi, the zip of one Deep Zoom image in a folder of its own name.
enum class TContainer { Folder, Zip, Szi };

// Everything a job is asked to do, as one value. The window and the command line each fill
// one in; the job reads nothing else of them.
struct TJobSettings {
  std::filesystem::path Input;
  // The part of a multi-part input the reader was asked for ("page 2", "channels 3,1,2");
  // empty for the one read by default. A job continues only from the same part.
  std::string InputPart;
  // The output folder; with a zip container the archive is this path plus ".zip" (".szi").
  std::filesystem::path Output;
  // A registered layout name (dzi, iiif, xyz...).
  std::string Layout = "dzi";
  // 0: the layout's default.
  uint32_t TileSize = 0;
  // JPEG and WebP quality, 1 to 100.
  int Quality = 90;
  // Filter of the halvings: 0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos-3.
  int Filter = 3;
  TChroma Chroma = TChroma::Sub420;
  // A registered tile format name (jpeg, webp, png).
  std::string Format = "jpeg";
  TContainer Container = TContainer::Folder;
  // Whether the layout's viewer page, its files and its data script are written; without
  // them the output is the tiles and descriptors alone (--page none).
  bool WritesPage = true;
  // What the page shows as its title, and as the image's attribution; empty for none.
  std::string Title;
  std::string Attribution;
  // Whether the input's size, format, profile, orientation and metadata go into one file
  // beside the descriptor (--properties); a slide's own properties go there in any case.
  bool WritesProperties = false;
  // Tiles whose pixels all lie within this of the background are not written, and the page
  // draws the background there (--skip-blanks); -1 writes every tile.
  int SkipBlanks = -1;
  // What transparent pixels and padding become when the tiles cannot carry alpha.
  std::array<uint8_t, 3> Background{255, 255, 255};
  // The chosen layout's own options (TLayoutOwnOption: dzi's overlap, IIIF's version and id,
  // a zoom range...), by name, those given with a value other than their default.
  std::map<std::string, std::string> LayoutValues;
  // Worker threads for pixel work; 0 one per core, 1 strictly sequential.
  int Threads = 0;
  // Where the viewer asset archives lie; empty: the program's own folder.
  std::filesystem::path AssetFolder;
  // For a whole job into a folder that fails before writing any tile: take back what it made
  // there (its record, when the folder held none, its state, half-written files, the folders
  // of its tree it made). The window leaves the folder as it is.
  bool TakeBackWhenUnused = false;
  // A folder that holds the pyramid of another image (by name and content) is refused, with
  // this advice on how to go on; when it is empty, the job replaces that pyramid, as the
  // window's does. A job of the same image replaces its own pyramid whatever its settings.
  std::string OtherImageAdvice;
  // Largest memory a job from pixels may plan for its bands and tiles under way.
  uint64_t MemoryBudget = uint64_t{4} << 30;
};

}  // namespace ardentile
