#include "html/JPEGImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <cstddef>

#include <jerror.h>
#include <jpeglib.h>

#include "html/HtmlLimits.h"

namespace sievra {

namespace {

// The library reports a fatal error by a long jump back into the two plain
// functions below, whose frames hold no C++ object with a destructor; the
// caller's objects live outside them, so no jump crosses a live C++ frame.
struct TJpegError {
  jpeg_error_mgr Mgr;
  jmp_buf Jump;
  char Text[JMSG_LENGTH_MAX];
};

struct TJpegState {
  jpeg_decompress_struct Info;
  TJpegError Error;
  jpeg_progress_mgr Progress;
  bool TooManyScans;
};

extern "C" void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<TJpegError*>(info->err);
  e->Mgr.format_message(info, e->Text);
  std::longjmp(e->Jump, 1);
}

extern "C" void JpegOutputMessage(j_common_ptr) {}  // warnings are not shown

// A progressive file may hold any number of scans, each a pass over the whole
// picture: past the limit it counts as broken.
extern "C" void JpegProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > MaxJPEGScans) {
    auto* s = reinterpret_cast<TJpegState*>(reinterpret_cast<char*>(d) - offsetof(TJpegState, Info));
    s->TooManyScans = true;
    std::snprintf(s->Error.Text, sizeof s->Error.Text, "JPEG image has more than %d scans", MaxJPEGScans);
    std::longjmp(s->Error.Jump, 1);
  }
}

// Reads the header; false with the message in the state on failure.
bool ReadHeader(TJpegState* s, const unsigned char* data, unsigned long size) {
  if (setjmp(s->Error.Jump)) return false;
  jpeg_create_decompress(&s->Info);
  s->Info.mem->max_memory_to_use = MaxJPEGMemory;
  s->Info.progress = &s->Progress;
  jpeg_mem_src(&s->Info, data, size);
  jpeg_read_header(&s->Info, TRUE);
  return true;
}

// Decodes every row into rows[y] (blue, green, red), through scratch for the
// four-channel kinds. false with the message in the state on failure; rows
// not reached stay as they are.
bool ReadRows(TJpegState* s, unsigned char** rows, unsigned char* scratch, bool cmyk, bool inverted) {
  if (setjmp(s->Error.Jump)) return false;
  jpeg_start_decompress(&s->Info);
  const JDIMENSION w = s->Info.output_width;
  while (s->Info.output_scanline < s->Info.output_height) {
    const JDIMENSION y = s->Info.output_scanline;
    if (!cmyk) {
      JSAMPROW row = rows[y];
      jpeg_read_scanlines(&s->Info, &row, 1);
      continue;
    }
    JSAMPROW row = scratch;
    jpeg_read_scanlines(&s->Info, &row, 1);
    unsigned char* out = rows[y];
    for (JDIMENSION x = 0; x < w; ++x) {
      unsigned c = scratch[4 * x], m = scratch[4 * x + 1], ye = scratch[4 * x + 2], k = scratch[4 * x + 3];
      // Adobe's files store the inks inverted: 255 is no ink.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        ye = 255 - ye;
        k = 255 - k;
      }
      out[3 * x] = static_cast<unsigned char>(ye * k / 255);
      out[3 * x + 1] = static_cast<unsigned char>(m * k / 255);
      out[3 * x + 2] = static_cast<unsigned char>(c * k / 255);
    }
  }
  jpeg_finish_decompress(&s->Info);
  return true;
}

}  // namespace

TDIBImage LoadJPEGImage(std::string_view data) {
  if (data.empty()) throw EJPEGImageException("Empty JPEG image");
  // Plain storage: the library's state must survive a long jump unharmed.
  auto state = std::make_unique<TJpegState>();
  TJpegState* s = state.get();
  std::memset(s, 0, sizeof *s);
  s->Info.err = jpeg_std_error(&s->Error.Mgr);
  s->Error.Mgr.error_exit = JpegErrorExit;
  s->Error.Mgr.output_message = JpegOutputMessage;
  s->Progress.progress_monitor = JpegProgress;
  struct TDestroy {
    TJpegState* s;
    ~TDestroy() { jpeg_destroy_decompress(&s->Info); }
  } destroy{s};

  if (!ReadHeader(s, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size())))
    throw EJPEGImageException(s->Error.Text);
  const uint64_t w = s->Info.image_width, h = s->Info.image_height;
  if (w == 0 || h == 0 || w > MaxImageDimension || h > MaxImageDimension || w * h > MaxImagePixels)
    throw EJPEGImageException("JPEG image too large");

  const bool cmyk = s->Info.jpeg_color_space == JCS_CMYK || s->Info.jpeg_color_space == JCS_YCCK;
  s->Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  s->Info.dct_method = JDCT_ISLOW;

  // Every row is written, or the image is thrown away.
  TDIBImage img;
  img.SetSizeUninitialized(static_cast<int>(w), static_cast<int>(h), 24);
  std::vector<unsigned char*> rows(static_cast<size_t>(h));
  for (int y = 0; y < img.Height(); ++y) rows[size_t(y)] = img.ScanLine(y);
  std::vector<unsigned char> scratch(cmyk ? static_cast<size_t>(w) * 4 : 0);
  if (!ReadRows(s, rows.data(), scratch.data(), cmyk, s->Info.saw_Adobe_marker != 0))
    throw EJPEGImageException(s->Error.Text);
  return img;
}

}  // namespace sievra
