#include "source/ColourProfile.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace ardentile {

namespace {

// LittleCMS believes the counts a profile's tags claim and allocates for them before it reads
// a byte of their data: a few hundred bytes can ask for hundreds of megabytes. Each profile is
// read in a context of its own whose allocations together may not pass a budget that grows
// with the profile's size; the base covers the tables a transform builds (from 0.2 MiB for a
// matrix profile to 0.8 MiB for Ghostscript's CMYK one).
constexpr uint64_t kProfileMemoryBase = uint64_t{8} << 20;
constexpr uint64_t kProfileMemoryPerByte = 8;

struct TMemoryBudget {
  uint64_t Cap = 0;
  std::atomic<uint64_t> Held{0};
};

// Every block carries its size in front, so that a free gives back what it took; the header
// keeps the block aligned for any type.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

TMemoryBudget& BudgetOf(cmsContext context) {
  return *static_cast<TMemoryBudget*>(cmsGetContextUserData(context));
}

bool Take(TMemoryBudget& budget, uint64_t bytes) {
  uint64_t held = budget.Held.load();
  do {
    if (bytes > budget.Cap - held) return false;
  } while (!budget.Held.compare_exchange_weak(held, held + bytes));
  return true;
}

void* BudgetMalloc(cmsContext context, cmsUInt32Number size) {
  TMemoryBudget& budget = BudgetOf(context);
  if (!Take(budget, size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (block == nullptr) {
    budget.Held -= size;
    return nullptr;
  }
  *reinterpret_cast<cmsUInt32Number*>(block) = size;
  return block + kBlockHeader;
}

void BudgetFree(cmsContext context, void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  BudgetOf(context).Held -= *reinterpret_cast<cmsUInt32Number*>(block);
  std::free(block);
}

void* BudgetRealloc(cmsContext context, void* pointer, cmsUInt32Number size) {
  if (pointer == nullptr) return BudgetMalloc(context, size);
  TMemoryBudget& budget = BudgetOf(context);
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  const cmsUInt32Number old = *reinterpret_cast<cmsUInt32Number*>(block);
  if (size > old && !Take(budget, size - old)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, kBlockHeader + size));
  if (grown == nullptr) {
    if (size > old) budget.Held -= size - old;
    return nullptr;
  }
  if (size < old) budget.Held -= old - size;
  *reinterpret_cast<cmsUInt32Number*>(grown) = size;
  return grown + kBlockHeader;
}

// A LittleCMS context with its budget; deleted after everything made in it.
class TLcmsContext {
 public:
  explicit TLcmsContext(uint64_t cap) {
    budget_.Cap = cap;
    cmsPluginMemHandler plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.MallocPtr = BudgetMalloc;
    plugin.FreePtr = BudgetFree;
    plugin.ReallocPtr = BudgetRealloc;
    context_ = cmsCreateContext(&plugin, &budget_);
  }
  ~TLcmsContext() {
    if (context_ != nullptr) cmsDeleteContext(context_);
  }
  TLcmsContext(const TLcmsContext&) = delete;
  TLcmsContext& operator=(const TLcmsContext&) = delete;

  cmsContext Get() const { return context_; }

 private:
  TMemoryBudget budget_;
  cmsContext context_ = nullptr;
};

struct TProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfilePtr = std::unique_ptr<void, TProfileCloser>;

uint32_t BigEndian32(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// The header and tag table hold together: every tag lies inside the profile, as far as it
// reaches by its own size and by the bytes there are.
bool TagsWithinProfile(std::span<const uint8_t> bytes) {
  constexpr std::size_t kTagTable = 128, kEntry = 12;
  if (bytes.size() < kTagTable + 4) return false;
  const uint64_t size = std::min<uint64_t>(BigEndian32(bytes, 0), bytes.size());
  if (size < kTagTable + 4) return false;
  const uint64_t count = BigEndian32(bytes, kTagTable);
  if (count > (size - kTagTable - 4) / kEntry) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t entry = kTagTable + 4 + i * kEntry;
    const uint64_t offset = BigEndian32(bytes, entry + 4);
    const uint64_t length = BigEndian32(bytes, entry + 8);
    if (offset < kTagTable + 4 || offset + length > size) return false;
  }
  return true;
}

// An open profile and the context it was read in.
class TProfile {
 public:
  explicit TProfile(std::span<const uint8_t> bytes)
      : context_(std::make_shared<TLcmsContext>(kProfileMemoryBase +
                                                kProfileMemoryPerByte * bytes.size())) {
    if (bytes.empty() || bytes.size() > UINT32_MAX || context_->Get() == nullptr ||
        !TagsWithinProfile(bytes))
      return;
    handle_.reset(cmsOpenProfileFromMemTHR(context_->Get(), bytes.data(),
                                           static_cast<cmsUInt32Number>(bytes.size())));
  }

  explicit operator bool() const { return handle_ != nullptr; }
  cmsHPROFILE Handle() const { return handle_.get(); }
  cmsContext Context() const { return context_->Get(); }
  const std::shared_ptr<TLcmsContext>& SharedContext() const { return context_; }

 private:
  std::shared_ptr<TLcmsContext> context_;  // outlives the handle
  TProfilePtr handle_;
};

cmsColorSpaceSignature SpaceOf(TColourModel model) {
  switch (model) {
    case TColourModel::Grey:
      return cmsSigGrayData;
    case TColourModel::Rgb:
      return cmsSigRgbData;
    case TColourModel::Lab:
      return cmsSigLabData;
    case TColourModel::Cmyk:
      break;
  }
  return cmsSigCmykData;
}

cmsUInt32Number PixelType(TColourModel model) {
  switch (model) {
    case TColourModel::Grey:
      return PT_GRAY;
    case TColourModel::Rgb:
      return PT_RGB;
    case TColourModel::Lab:
      return PT_Lab;
    case TColourModel::Cmyk:
      break;
  }
  return PT_CMYK;
}

// Colours a profile must leave where they are to count as sRGB: every corner and edge of the
// cube and its inside, in steps of 1/8, so that primaries, white point and curves all count.
constexpr int kSrgbProbeSteps = 9;
// Within 2 of 255: the published sRGB profiles (IEC 61966-2.1, colord's, Ghostscript's) stray
// from LittleCMS's own by up to 1.4 at the edge of the gamut, where the curves are steep;
// Rec. 709, with sRGB's primaries and another curve, by 16.
constexpr int kSrgbTolerance = 2 * 257;

}  // namespace

std::string ProfileDescription(std::span<const uint8_t> profile) {
  const TProfile source(profile);
  if (!source) return {};
  std::array<char, 256> text{};
  const cmsUInt32Number length = cmsGetProfileInfoASCII(source.Handle(), cmsInfoDescription, "en",
                                                        "US", text.data(), text.size());
  return length == 0 ? std::string() : std::string(text.data());
}

bool IsSrgbProfile(std::span<const uint8_t> profile) {
  const TProfile source(profile);
  if (!source || cmsGetColorSpace(source.Handle()) != cmsSigRgbData) return false;
  const TProfilePtr srgb(cmsCreate_sRGBProfileTHR(source.Context()));
  if (!srgb) return false;
  // The conversion the pixels would be given, with the same intent.
  cmsHTRANSFORM transform =
      cmsCreateTransformTHR(source.Context(), source.Handle(), TYPE_RGB_16, srgb.get(), TYPE_RGB_16,
                            INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (transform == nullptr) return false;
  constexpr int kCount = kSrgbProbeSteps * kSrgbProbeSteps * kSrgbProbeSteps;
  std::vector<uint16_t> in(kCount * 3), out(kCount * 3);
  for (int i = 0; i < kCount; ++i) {
    const int steps[3] = {i % kSrgbProbeSteps, i / kSrgbProbeSteps % kSrgbProbeSteps,
                          i / (kSrgbProbeSteps * kSrgbProbeSteps)};
    for (int c = 0; c < 3; ++c)
      in[i * 3 + c] =
          static_cast<uint16_t>(std::min(65535, steps[c] * 65536 / (kSrgbProbeSteps - 1)));
  }
  cmsDoTransform(transform, in.data(), out.data(), kCount);
  cmsDeleteTransform(transform);
  for (int i = 0; i < kCount * 3; ++i)
    if (std::abs(int{in[i]} - int{out[i]}) > kSrgbTolerance) return false;
  return true;
}

bool ProfileFits(std::span<const uint8_t> profile, TColourModel model) {
  const TProfile handle(profile);
  return handle && cmsGetColorSpace(handle.Handle()) == SpaceOf(model);
}

const std::vector<uint8_t>& StandardCmykProfile(std::string& why) {
  static std::once_flag once;
  static std::vector<uint8_t> bytes;
  // The file is read once, on the first call, while concurrent callers wait. A failed read is not
  // tried again: the vector stays empty and each later call gives the reason anew.
  std::call_once(once, [] {
    std::ifstream file(ARDENTILE_CMYK_PROFILE, std::ios::binary);
    if (file) bytes.assign(std::istreambuf_iterator<char>(file), {});
  });
  if (bytes.empty())
    why = std::string("it has no colour profile and the standard CMYK profile ") +
          ARDENTILE_CMYK_PROFILE + " is not installed (Debian package libgs-common)";
  return bytes;
}

std::unique_ptr<TColourTransform> TColourTransform::Create(std::span<const uint8_t> profile,
                                                           TColourModel model, int bits,
                                                           int samples, std::string& why) {
  const TProfile source(profile);
  if (!source || cmsGetColorSpace(source.Handle()) != SpaceOf(model)) {
    why = "its colour profile cannot be read";
    return nullptr;
  }
  const int channels = ColourChannels(model);
  // LittleCMS describes the samples it skips in a field of three bits.
  if (samples < channels || samples - channels > 7) {
    why = "it has more extra samples than its colour profile can be applied to";
    return nullptr;
  }
  const TProfilePtr srgb(cmsCreate_sRGBProfileTHR(source.Context()));
  const cmsUInt32Number bytes = bits == 16 ? 2 : 1;
  const cmsUInt32Number in = COLORSPACE_SH(PixelType(model)) | CHANNELS_SH(channels) |
                             BYTES_SH(bytes) | EXTRA_SH(samples - channels);
  const cmsUInt32Number out = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(bytes);
  cmsHTRANSFORM transform = srgb ? cmsCreateTransformTHR(source.Context(), source.Handle(), in,
                                                         srgb.get(), out, INTENT_PERCEPTUAL, 0)
                                 : nullptr;
  if (transform == nullptr) {
    why = "its colour profile cannot be applied";
    return nullptr;
  }
  return std::make_unique<TColourTransform>(transform, source.SharedContext());
}

TColourTransform::~TColourTransform() {
  cmsDeleteTransform(handle_);
}

void TColourTransform::Apply(const void* in, void* out, uint32_t pixels) {
  cmsDoTransform(handle_, in, out, pixels);
}

}  // namespace ardentile
