// An animated GIF that loops, written with giflib: each frame quantised to a palette of its own
// (preview::quantise), shown for a fixed delay.
#pragma once

#include <string>

#include "tools/preview/picture.hpp"

struct GifFileType;

namespace refhost::showcase {

class GifWriter {
 public:
  GifWriter() = default;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  ~GifWriter();

  // Starts the file; `delay` is how long each frame shows, in hundredths of a second.
  bool open(const std::string& path, int width, int height, int delay);
  // A frame of the size given to open().
  bool add(const preview::Picture& picture);
  // Finishes the file; false when anything failed since open().
  bool close();
  // What failed, once open(), add() or close() has returned false.
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what, int code);

  GifFileType* file_ = nullptr;
  int width_ = 0, height_ = 0, delay_ = 0;
  std::string error_;
};

}  // namespace refhost::showcase
