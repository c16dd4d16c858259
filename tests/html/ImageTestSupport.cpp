/*
 * Builds BMP and JPEG test files in memory and decodes JPEGs back with libjpeg alone. BuildBmp
 * writes every field byte by byte in little-endian order: the info header, then optional bit-field
 * masks and the palette, then a 14-byte file header whose offsets cover both. The JPEG half shares
 * one error manager that longjmps back into Compress or Decompress. The public wrappers copy the
 * libjpeg output into a string or vector and then free the malloc'd buffer.
 */
#include "tests/html/ImageTestSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace sievra::test {

namespace {
// Appends the low 16 bits of v, low byte first.
void W16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
// Low half first, so a 32-bit value also lands little-endian.
void W32(std::string& s, uint32_t v) {
  W16(s, v & 0xFFFF);
  W16(s, v >> 16);
}
}  // namespace

std::string BuildBmp(const TBmpSpec& b) {
  std::string info;
  // A 12-byte header is the old core header: 16-bit width and height, and three-byte palette
  // entries.
  const bool core = b.HeaderSize == 12;
  W32(info, uint32_t(b.HeaderSize));
  if (core) {
    W16(info, uint32_t(b.Width));
    // A negative height marks top-down rows; the cast keeps its two's-complement low bits.
    W16(info, uint32_t(b.TopDown ? -b.Height : b.Height));
    W16(info, 1);
    W16(info, uint32_t(b.Bits));
  } else {
    W32(info, uint32_t(b.Width));
    W32(info, uint32_t(b.TopDown ? -b.Height : b.Height));
    W16(info, 1);
    W16(info, uint32_t(b.Bits));
    W32(info, b.Compression);
    // The image size field is the length of the raw pixel bytes as given.
    W32(info, uint32_t(b.Bits_.size()));
    W32(info, 2835);
    W32(info, 2835);
    W32(info, b.ColorsUsed);
    W32(info, 0);
    // Headers of 52 bytes and more hold the three masks inside the header itself.
    if (b.HeaderSize >= 52) {
      W32(info, b.RedMask);
      W32(info, b.GreenMask);
      W32(info, b.BlueMask);
    }
    // Pads the header with zeros up to HeaderSize, so 56, 108 and 124 get zero alpha masks and
    // other fields. For 40 it is a no-op, because exactly 40 bytes were written.
    info.resize(size_t(b.HeaderSize), '\0');
  }
  std::string extra;
  // A 40-byte header with compression 3 (bit fields) carries its masks after the header, ahead of
  // the palette.
  if (b.HeaderSize == 40 && (b.Compression == 3)) {
    W32(extra, b.RedMask);
    W32(extra, b.GreenMask);
    W32(extra, b.BlueMask);
  }
  for (TColor c : b.Palette) {
    extra.push_back(char(ColorBlue(c)));
    extra.push_back(char(ColorGreen(c)));
    extra.push_back(char(ColorRed(c)));
    // Only the core header uses three-byte entries; the others add a zero fourth byte.
    if (!core) extra.push_back('\0');
  }
  std::string file = "BM";
  // Pixel offset is 14 file-header bytes plus header and extras. A 24-bit 1x1 picture with a
  // 40-byte header gives 54, and a file size of 54 plus the pixel bytes.
  const uint32_t off = uint32_t(14 + info.size() + extra.size());
  W32(file, uint32_t(off + b.Bits_.size()));
  W32(file, 0);
  W32(file, off);
  return file + info + extra + b.Bits_;
}

std::vector<uint8_t> JpegSamples(const TJpegSpec& s) {
  std::vector<uint8_t> v;
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x)
      for (int c = 0; c < s.Components; ++c)
        v.push_back(uint8_t((x * 255 / std::max(1, s.Width - 1) * (c + 1) + y * 255 / std::max(1, s.Height - 1) * (3 - c % 3)) / 4));
  return v;
}

namespace {
// mgr must stay the first member so the err pointer libjpeg holds can be cast back to the whole
// TErr.
struct TErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Replaces libjpeg's exit with a jump back to the setjmp in Compress or Decompress.
extern "C" void TestJpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TErr*>(info->err)->jump, 1); }

bool Compress(const TJpegSpec& s, const uint8_t* samples, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct c;
  TErr e;
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = TestJpegErrorExit;
  // Armed before any libjpeg call that can fail; on a jump the object is destroyed and false
  // returned. *out may already hold a buffer, which BuildJpeg frees either way.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = JDIMENSION(s.Width);
  c.image_height = JDIMENSION(s.Height);
  c.input_components = s.Components;
  c.in_color_space = s.Components == 1 ? JCS_GRAYSCALE : s.Components == 3 ? JCS_RGB : JCS_CMYK;
  // jpeg_set_defaults reads in_color_space, so that field must be set first.
  jpeg_set_defaults(&c);
  if (s.Components == 4) jpeg_set_colorspace(&c, s.Ycck ? JCS_YCCK : JCS_CMYK);
  // Set after jpeg_set_colorspace, which would otherwise choose the Adobe marker itself for four
  // components.
  c.write_Adobe_marker = s.Adobe ? TRUE : FALSE;
  // TRUE forces baseline-compatible quantization tables.
  jpeg_set_quality(&c, s.Quality, TRUE);
  if (s.Progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = s.RestartRows;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Each scanline is Width*Components bytes into samples, which must hold Height such rows.
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * size_t(s.Width) * size_t(s.Components));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

bool Decompress(const std::string& file, uint8_t** out, int* w, int* h) {
  jpeg_decompress_struct d;
  TErr e;
  d.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = TestJpegErrorExit;
  *out = nullptr;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&d);
    std::free(*out);
    *out = nullptr;
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.data()), (unsigned long)file.size());
  jpeg_read_header(&d, TRUE);
  // BGR output gives three bytes per pixel whatever the file's components.
  d.out_color_space = JCS_EXT_BGR;
  // The slow integer DCT gives the same samples on every run.
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  *w = int(d.output_width);
  *h = int(d.output_height);
  *out = static_cast<uint8_t*>(std::malloc(size_t(*w) * size_t(*h) * 3));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = *out + size_t(d.output_scanline) * size_t(*w) * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}
}  // namespace

std::string BuildJpeg(const TJpegSpec& spec, const std::vector<uint8_t>& samples) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::string file;
  // On failure the string stays empty.
  if (Compress(spec, samples.data(), &out, &size)) file.assign(reinterpret_cast<char*>(out), size);
  std::free(out);
  return file;
}

std::vector<uint8_t> LibjpegDecodeBGR(const std::string& file, int& width, int& height) {
  uint8_t* out = nullptr;
  width = height = 0;
  std::vector<uint8_t> v;
  // The vector copies exactly width*height*3 bytes; it stays empty on failure.
  if (Decompress(file, &out, &width, &height)) v.assign(out, out + size_t(width) * size_t(height) * 3);
  std::free(out);
  return v;
}

}  // namespace sievra::test
