// An animated GIF that loops, written with giflib: each frame quantised to a palette of its own
// (preview::quantise), shown for as long as the host frames it stands for.
#pragma once

#include <cstddef>
#include <string>

#include "tools/preview/picture.hpp"

struct GifFileType;

namespace refhost::showcase {

inline constexpr int kHostFramesASecond = 60;
// Viewers show a frame of 0 or 1 hundredths for 10 (browsers) or as fast as they can.
inline constexpr int kShortestGifDelay = 2;

// How long GIF frame `frame` (0-based) shows, in hundredths of a second, when each GIF frame
// stands for `hostFramesEach` host frames. GIF delays are whole hundredths and a host frame is
// 5/3 of one, so the remainder is carried: the delays of frames 0 to k-1 add up to
// k * hostFramesEach / 60 s rounded to the nearest hundredth, and the GIF keeps the host's
// speed over any stretch. Below kShortestGifDelay (hostFramesEach 1) viewers would not show it.
constexpr int gifDelay(std::size_t frame, int hostFramesEach) {
  // The nearest whole hundredth of a count of host frames.
  constexpr auto hundredthsOf = [](long long hostFrames) {
    return (hostFrames * 200 + kHostFramesASecond) / (2 * kHostFramesASecond);
  };
  const auto start = static_cast<long long>(frame) * hostFramesEach;
  return static_cast<int>(hundredthsOf(start + hostFramesEach) - hundredthsOf(start));
}

class GifWriter {
 public:
  GifWriter() = default;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  ~GifWriter();

  // Starts the file; each frame stands for `hostFramesEach` host frames (see gifDelay).
  bool open(const std::string& path, int width, int height, int hostFramesEach);
  // A frame of the size given to open().
  bool add(const preview::Picture& picture);
  // Finishes the file; false when anything failed since open().
  bool close();
  // What failed, once open(), add() or close() has returned false.
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what, int code);

  GifFileType* file_ = nullptr;
  int width_ = 0, height_ = 0, hostFramesEach_ = 1;
  std::size_t frames_ = 0;
  std::string error_;
};

}  // namespace refhost::showcase
