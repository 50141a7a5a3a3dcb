/*
 * Turns full paths into paths relative to a root before handing each write to the inner sink,
 * which it owns; a path that fails the check throws before the inner sink is called.
 */
#include "layouts/RootedSink.h"

#include <filesystem>
#include <stdexcept>

namespace ardentile {

TRootedSink::TRootedSink(std::unique_ptr<TOutputSink> inner, std::string root)
    : inner_(std::move(inner)), root_(std::move(root)) {
  // The closing slash keeps "/out/job2/a" from matching the root "/out/job".
  if (!root_.empty() && root_.back() != '/') root_ += '/';
}

std::string TRootedSink::Relative(const std::string& path) const {
  if (path.compare(0, root_.size(), root_) != 0)
    throw std::logic_error("\"" + path + "\" lies outside the output folder " + root_);
  // Resolved before the check below: "sub/../../x" passes the prefix test, yet comes out as "../x"
  // and is refused.
  const std::string relative =
      std::filesystem::path(path.substr(root_.size())).lexically_normal().generic_string();
  if (relative.empty() || relative == "." || relative.starts_with("../") || relative == "..")
    throw std::logic_error("\"" + path + "\" lies outside the output folder " + root_);
  return relative;
}

void TRootedSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  inner_->Write(Relative(path), bytes);
}

void TRootedSink::WriteSame(const std::string& path, const std::string& existing,
                            std::span<const uint8_t> bytes) {
  inner_->WriteSame(Relative(path), Relative(existing), bytes);
}

}  // namespace ardentile
