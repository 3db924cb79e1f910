// Reading a desktop picture (PNG or JPEG) and writing PNG frames.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/raster/raster.h"

namespace tolvane::media {

// Largest picture we decode, in pixels, so that a hostile header cannot make us allocate
// gigabytes before a single row is read.
inline constexpr long long MaxImagePixels = 8192LL * 8192LL;

// Most scans a progressive JPEG may have; real ones have about ten, and each scan is a pass
// over the whole picture.
inline constexpr int MaxJpegScans = 100;

// Called with the size from a picture's header before anything is decoded; throws to refuse.
using SizeCheck = std::function<void(int width, int height)>;

// The least size a picture is wanted at. Larger on both sides, it may be decoded smaller but
// never below it: a JPEG at n/8 of its size, a PNG (not interlaced) by a whole factor. Zero:
// at its own size.
struct MinimumSize {
  int width = 0, height = 0;
};

// The picture in the file, alpha composed over black, CMYK turned into RGB. Throws
// std::runtime_error with a message fit for a person when the file cannot be read, is neither
// PNG nor JPEG, is damaged, too big or too costly to decode, when `acceptSize` refuses it, or
// when the flag of StopDecodingWhen is raised. Reads only the bytes the file has (a sparse
// file's holes end it) and costs the bitmap and, for a JPEG of several scans, the decoder's
// coefficients: a few bytes a pixel of the whole picture, refused beyond 256 MB.
std::unique_ptr<Bitmap> LoadImage(const std::filesystem::path& file,
                                  const SizeCheck& acceptSize = {}, MinimumSize atLeast = {});

// The picture scaled to cover w x h, decoded no larger than that needs.
std::unique_ptr<Bitmap> LoadImageCovering(const std::filesystem::path& file, int w, int h,
                                          const SizeCheck& acceptSize = {});

// Every decode from then on ends, with its error, soon after `*flag` turns non-zero (a signal
// handler's flag); null for none.
void StopDecodingWhen(const volatile std::sig_atomic_t* flag);

// Writes the bitmap as an 8-bit RGB PNG, fast rather than small. Throws std::runtime_error.
void WritePng(const Bitmap& bitmap, const std::filesystem::path& file);

// The picture scaled to cover w x h and cut to it from its centre, as a wallpaper set to fill.
std::unique_ptr<Bitmap> ScaleToCover(const Bitmap& picture, int w, int h);

}  // namespace tolvane::media
