/*
 * Writes a looping GIF through giflib, one picture at a time. open() must succeed first: it fixes
 * the size and host frames per picture that add() relies on, then writes the header. Each add()
 * quantises a picture, writes its delay and then its pixels, and close() ends the file. The steps
 * share one giflib handle, and the first error text left behind makes close() report failure.
 */
#include "tools/showcase/gif_writer.hpp"

#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/paths.hpp"
#include "tools/preview/palette.hpp"

namespace refhost::showcase {

namespace {

constexpr int kPaletteSize = 256;
}  // namespace

// Closes a file that close() never reached, such as after a failed add(); the result is dropped,
// as nobody is left to read it.
GifWriter::~GifWriter() {
  if (file_ != nullptr) {
    int code = 0;
    EGifCloseFile(file_, &code);
  }
}

// Returns false in every case, so callers can record the error and return in one statement.
bool GifWriter::fail(const std::string& what, int code) {
  const char* reason = GifErrorString(code);
  error_ = what + ": " + (reason != nullptr ? reason : "giflib error " + std::to_string(code));
  return false;
}

bool GifWriter::open(const std::string& path, int width, int height, int hostFramesEach) {
  int code = 0;
  // Opened here rather than by giflib, which would make the file readable by its owner only.
  const int handle = tovik::os::createForWriting(tovik::os::pathOf(path));
  if (handle < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // From here giflib owns the handle and EGifCloseFile closes it; only when this call fails must
  // it be closed by hand.
  file_ = EGifOpenFileHandle(handle, &code);
  if (file_ == nullptr) {
    ::close(handle);
    return fail("cannot open " + path, code);
  }
  width_ = width, height_ = height, hostFramesEach_ = hostFramesEach, frames_ = 0;
  EGifSetGifVersion(file_, /*gif89=*/true);
  // No global palette is given, so every frame has to bring its own.
  if (EGifPutScreenDesc(file_, width, height, 8, 0, nullptr) == GIF_ERROR) {
    return fail("cannot write the screen description", file_->Error);
  }
  // The application extension that makes viewers loop the animation for ever.
  unsigned char loop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(file_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(file_, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(file_, 3, loop) == GIF_ERROR ||
      EGifPutExtensionTrailer(file_) == GIF_ERROR) {
    return fail("cannot write the loop extension", file_->Error);
  }
  return true;
}

bool GifWriter::add(const preview::Picture& picture) {
  if (file_ == nullptr) return false;
  if (picture.width != width_ || picture.height != height_) {
    error_ = "a frame of another size than the animation's";
    return false;
  }
  const preview::IndexedPicture indexed = preview::quantise(picture, kPaletteSize);
  // Zero-filled because the quantiser may return fewer colours, while giflib takes only palette
  // sizes that are powers of two.
  GifColorType palette[kPaletteSize] = {};
  for (std::size_t i = 0; i < indexed.palette.size(); ++i) {
    palette[i] = {indexed.palette[i][0], indexed.palette[i][1], indexed.palette[i][2]};
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // The running count carries the rounding: with 2 host frames each, the delays run 3, 4, 3
  // hundredths, 10 for 6 host frames.
  control.DelayTime = gifDelay(frames_++, hostFramesEach_);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const auto length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(file_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
      GIF_ERROR) {
    return fail("cannot write a frame's delay", file_->Error);
  }
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, palette);
  if (map == nullptr) {
    error_ = "cannot make a palette";
    return false;
  }
  const bool described =
      EGifPutImageDesc(file_, 0, 0, width_, height_, /*Interlace=*/false, map) != GIF_ERROR;
  // giflib keeps its own copy of the map, so this one is freed before the result is looked at, on
  // both paths.
  GifFreeMapObject(map);
  if (!described) return fail("cannot write a frame", file_->Error);
  for (int y = 0; y < height_; ++y) {
    auto* row =
        const_cast<GifByteType*>(indexed.indices.data()) + static_cast<std::size_t>(y) * width_;
    if (EGifPutLine(file_, row, width_) == GIF_ERROR) {
      return fail("cannot write a frame", file_->Error);
    }
  }
  return true;
}

bool GifWriter::close() {
  if (file_ == nullptr) return false;
  int code = 0;
  const bool closed = EGifCloseFile(file_, &code) != GIF_ERROR;
  // Cleared even when closing failed, so the destructor doesn't close it again and a later add()
  // returns false.
  file_ = nullptr;
  if (!closed) return fail("cannot finish the file", code);
  return error_.empty();
}

}  // namespace refhost::showcase
