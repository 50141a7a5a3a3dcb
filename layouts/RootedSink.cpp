/*
 * Hands each write to an inner sink after Relative has turned its full path into one under root_.
 */
#include "layouts/RootedSink.h"

#include <filesystem>
#include <stdexcept>

#include "layouts/OutputStore.h"

namespace ardentile {

TRootedSink::TRootedSink(std::unique_ptr<TOutputSink> inner, std::string root)
    : TRootedSink(*inner, std::move(root)) {
  // Moving the pointer leaves the sink where it is, so the inner_ set by the other constructor
  // stays valid.
  owned_ = std::move(inner);
}

TRootedSink::TRootedSink(TOutputSink& inner, std::string root)
    : inner_(&inner), root_(std::move(root)) {
  if (!root_.empty() && root_.back() != '/') root_ += '/';
}

std::string TRootedSink::Relative(const std::string& path) const {
  return RelativeUnder(root_, path);
}

void TRootedSink::Write(const std::string& path, std::span<const uint8_t> bytes) {
  inner_->Write(Relative(path), bytes);
}

void TRootedSink::WriteSame(const std::string& path, const std::string& existing,
                            std::span<const uint8_t> bytes) {
  // Both paths are mapped, since the inner sink knows the existing file by its relative name too.
  inner_->WriteSame(Relative(path), Relative(existing), bytes);
}

}  // namespace ardentile
