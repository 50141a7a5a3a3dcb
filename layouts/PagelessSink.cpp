/*
 * Filters out writes to viewer data paths and hands the others to the inner sink.
 */
#include "layouts/PagelessSink.h"

#include "layouts/ViewerData.h"

namespace ardentile {

void TPagelessSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  if (!IsViewerDataPath(path)) inner_.Write(path, bytes);
}

// Calls the inner sink's own WriteSame: the inherited default would fall back to a plain Write.
void TPagelessSink::WriteSame(const std::string& path, const std::string& existing,
                              std::span<const uint8_t> bytes) {
  if (!IsViewerDataPath(path)) inner_.WriteSame(path, existing, bytes);
}

void TPagelessSink::WriteDurably(const std::string& path, std::span<const uint8_t> bytes) {
  if (!IsViewerDataPath(path)) inner_.WriteDurably(path, bytes);
}

}  // namespace ardentile
