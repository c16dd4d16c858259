/*
 * Reads GIF87a and GIF89a files: a bounds-checked byte reader walks the header, the screen
 * descriptor, the colour tables and the blocks. Each image's LZW data is gathered from its
 * sub-blocks and decoded through a pixel sink that places rows in plain or interlace order.
 * Extensions read since the previous image are held in pending_ and attached to the next image.
 * GetStripBitmap then composes all frames side by side, with a mask when any frame is transparent.
 * Every failure goes through GifError, which records the code and text in the globals before
 * throwing.
 */
#include "html/HtmlGif1.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "html/HtmlLimits.h"
#include "rtl/SysUtils.h"

namespace sievra {

int GifLastErrorCode = 0;
std::string GifLastErrorText = "no error";

// Codes outside 0..24 report the range text; the message id is the code's offset from sGif0.
std::string GifErrorText(int code) {
  if (code < 0 || code > 24) code = geRange;
  return LoadStr(static_cast<TMsgId>(sGif0 + code));
}

void GifError(int code, const std::string& special) {
  // Only geSpecial with a non-empty message uses that message; the globals are set before the
  // throw, so a caller can read them after catching.
  std::string text = code == geSpecial && !special.empty() ? special : GifErrorText(code);
  GifLastErrorCode = code;
  GifLastErrorText = text;
  throw EInvalidGraphicOperation(Format(LoadStr(sGifErrorFormat).c_str(), text.c_str()));
}

// ---- LZW ----

namespace {

// Writes decoded bytes row by row into the image, in interlace order where
// asked; reports when the last row (or pass) is complete.
class TPixelSink {
public:
  // A zero or negative size makes the sink done at once, so the decoder writes nothing; linear_
  // and end_ are set only for a non-empty image.
  TPixelSink(uint8_t* pixels, int width, int height, bool interlaced)
      : pixels_(pixels), width_(width), height_(height), interlaced_(interlaced) {
    done_ = width <= 0 || height <= 0;
    row_ = pixels;
    if (!done_) {
      linear_ = pixels;
      end_ = pixels + size_t(width) * size_t(height);
    }
  }
  bool Done() const { return done_; }

  // Where n bytes may go straight into a sequential image, else nullptr;
  // Advance(n) follows the write.
  uint8_t* Direct(int n) const {
    // Only a sequential image with room for all n bytes takes a direct write. Otherwise the caller
    // builds the string on its own stack and calls Put. For example, with 10 bytes left and n = 12
    // this gives nullptr, and Put copies 10 bytes and finishes the image.
    return !interlaced_ && end_ - linear_ >= n ? linear_ : nullptr;
  }
  void Advance(int n) {
    linear_ += n;
    if (linear_ == end_) done_ = true;
  }

  void Put(const uint8_t* s, int n) {
    if (!interlaced_) {
      // Rows follow each other: the picture is one run of bytes.
      size_t k = std::min(size_t(n), size_t(end_ - linear_));
      std::memcpy(linear_, s, k);
      Advance(static_cast<int>(k));
      return;
    }
    // Interlaced rows are filled piece by piece; each full row moves to the next row of the
    // current pass.
    while (n > 0) {
      int k = std::min(n, width_ - x_);
      std::memcpy(row_ + x_, s, size_t(k));
      x_ += k;
      s += k;
      n -= k;
      if (x_ == width_) {
        x_ = 0;
        NextRow();
        if (done_) return;
      }
    }
  }

private:
  void NextRow() {
    if (!interlaced_) {
      if (++y_ >= height_) done_ = true;
    } else {
      // Index 0 is unused, so pass_ starts at 1. Passes start at rows 0, 4, 2, 1 and step 8, 8, 4,
      // 2. With height 3 the rows come as 0, then 2 (passes 2 skipped, 3 starts at 2), then 1,
      // then done.
      static constexpr int step[5] = {0, 8, 8, 4, 2};
      static constexpr int start[5] = {0, 0, 4, 2, 1};
      y_ += step[pass_];
      // A short image has no rows in some passes: go on until the start row
      // is inside; after the fourth pass the image is complete.
      while (y_ >= height_) {
        if (++pass_ > 4) {
          done_ = true;
          return;
        }
        y_ = start[pass_];
      }
    }
    row_ = pixels_ + size_t(y_) * size_t(width_);
  }

  uint8_t* pixels_;
  uint8_t* row_;
  int width_, height_;
  bool interlaced_;
  int x_ = 0, y_ = 0, pass_ = 1;
  bool done_ = false;
  uint8_t* linear_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace

void GifDecodeLZW(std::string_view data, int minimumCodeSize, int width, int height, bool interlaced,
                  uint8_t* pixels) {
  // Size 0 would start the free codes above the first limit; above 11 the
  // first code would be wider than 12 bits.
  if (minimumCodeSize < 1 || minimumCodeSize > 11) GifError(geLZWCodeSize);
  TPixelSink sink(pixels, width, height, interlaced);
  if (sink.Done() || data.empty()) return;

  const uint8_t* in = reinterpret_cast<const uint8_t*>(data.data());
  const size_t inSize = data.size();
  const uint64_t totalBits = uint64_t(inSize) * 8;

  // Codes are at most 12 bits wide, so 4096 entries. Each code's string is its prefix code's
  // string plus suffix. first holds the string's first byte, and length its byte count, which
  // sizes the output.
  static constexpr int kCodes = 4096;
  std::vector<uint16_t> prefix(kCodes, 0), length(kCodes, 0);
  std::vector<uint8_t> suffix(kCodes, 0), first(kCodes, 0), stack(kCodes + 1, 0);

  // For minimum size 8: clear 256, end 257, first free code 258, codes 9 bits wide until next
  // reaches 512.
  const int clear = 1 << minimumCodeSize, end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    suffix[i] = first[i] = static_cast<uint8_t>(i);
    length[i] = 1;
  }
  int codeSize = minimumCodeSize + 1, limit = 1 << codeSize, next = clear + 2;
  uint64_t bitPos = 0;

  // Codes least-significant bit first from a 64-bit buffer; bytes past the
  // end read as 0.
  uint64_t acc = 0;
  int accBits = 0;
  size_t inPos = 0;
  // The buffer refills only when short of the code's width, and then up to more than 56 bits.
  // bitPos counts bits consumed, which the loop compares against the input's bit total.
  auto readCode = [&]() {
    if (accBits < codeSize) {
      while (accBits <= 56) {
        acc |= uint64_t(inPos < inSize ? in[inPos] : 0) << accBits;
        ++inPos;
        accBits += 8;
      }
    }
    int code = int(acc & ((uint64_t(1) << codeSize) - 1));
    acc >>= codeSize;
    accBits -= codeSize;
    bitPos += unsigned(codeSize);
    return code;
  };
  // Follows the prefix chain from the string's last byte back to its first, filling from the end
  // backwards. It writes straight into the image when the sink allows, otherwise into stack and
  // then Put.
  auto output = [&](int code) {
    int n = length[code];
    if (uint8_t* out = sink.Direct(n)) {
      uint8_t* p = out + n;
      int c = code;
      while (p > out) {
        *--p = suffix[c];
        c = prefix[c];
      }
      sink.Advance(n);
      return;
    }
    uint8_t* p = stack.data() + n;
    int c = code;
    while (p > stack.data()) {
      *--p = suffix[c];
      c = prefix[c];
    }
    sink.Put(stack.data(), n);
  };
  // A new entry is the previous string plus one byte; its first byte is inherited from the prefix.
  auto add = [&](int pre, uint8_t byte) {
    prefix[next] = static_cast<uint16_t>(pre);
    suffix[next] = byte;
    first[next] = first[pre];
    length[next] = static_cast<uint16_t>(length[pre] + 1);
    ++next;
  };
  // The code width grows once the next free code reaches the limit; checked
  // after every code but a clear, so that minimum size 1 grows as well.
  auto grow = [&]() {
    // For minimum size 2: codes start 3 bits wide with limit 8, and become 4 bits once next
    // reaches 8. At 12 bits the width stays, and add is skipped once the table is full.
    if (next >= limit && codeSize < 12) {
      ++codeSize;
      limit <<= 1;
    }
  };

  // Data that does not begin with a clear code is read as if it did.
  bool fresh = true;
  int old = -1;
  int code = readCode();
  for (;;) {
    if (code == clear) {
      codeSize = minimumCodeSize + 1;
      limit = 1 << codeSize;
      next = clear + 2;
      fresh = true;
    } else if (fresh) {
      if (code == end) GifError(geLZWData);
      if (code >= next) code = 0;
      uint8_t b = static_cast<uint8_t>(code);
      sink.Put(&b, 1);
      old = code;
      fresh = false;
    } else if (code == end) {
      break;
    } else if (code < next) {
      output(code);
      if (next < kCodes) add(old, first[code]);
      old = code;
    } else if (code == next && old >= 0) {
      add(old, first[old]);
      output(code);
      old = code;
    } else {
      GifError(geLZWData);
    }
    // After a clear the width was just reset, so it is not grown.
    if (code != clear) grow();
    // Decoding stops once the image is full or every input bit has been read, even without an end
    // code.
    if (sink.Done() || bitPos >= totalBits) break;
    code = readCode();
  }
}

// ---- the file ----

namespace {

class TGifReader {
public:
  explicit TGifReader(std::string_view d) : d_(d) {}
  // pos_ never passes the data size, because every read checks first.
  bool AtEnd() const { return pos_ >= d_.size(); }
  uint8_t Byte() {
    if (pos_ >= d_.size()) GifError(geEndOfFile);
    return static_cast<uint8_t>(d_[pos_++]);
  }
  int Word() {
    // The low byte is read in its own statement, because in one expression the order of the two
    // reads would be unspecified.
    int lo = Byte();
    return lo | (Byte() << 8);
  }
  std::string_view Bytes(size_t n) {
    // Compares against the bytes left; since pos_ <= size, the subtraction cannot wrap.
    if (d_.size() - pos_ < n) GifError(geEndOfFile);
    std::string_view s = d_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  // Data sub-blocks up to the zero length, appended to out.
  void SubBlocks(std::string* out) {
    for (;;) {
      uint8_t n = Byte();
      if (n == 0) return;
      std::string_view s = Bytes(n);
      if (out) out->append(s);
    }
  }

private:
  std::string_view d_;
  size_t pos_ = 0;
};

// Red goes in the low byte and blue in bits 16-23; entries past count stay zero.
TGifColorTable ReadTable(TGifReader& r, int count) {
  TGifColorTable t;
  t.Count = count;
  for (int i = 0; i < count; ++i) {
    uint32_t red = r.Byte(), green = r.Byte(), blue = r.Byte();
    t.Colors[size_t(i)] = red | green << 8 | blue << 16;
  }
  return t;
}

}  // namespace

void TGif::Clear() {
  header_.clear();
  screen_ = {};
  tables_.clear();
  images_.clear();
  pending_.clear();
  // -1 stands for no NETSCAPE loop block.
  loopCount_ = -1;
}

void TGif::LoadFromStream(std::string_view data) {
  Clear();
  TGifReader r(data);
  if (data.size() < 6) GifError(geSignature);
  header_ = std::string(r.Bytes(6));
  std::string upper = header_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The signature is compared without regard to letter case.
  if (upper != "GIF87A" && upper != "GIF89A") GifError(geSignature);

  screen_.Width = r.Word();
  screen_.Height = r.Word();
  uint8_t packed = r.Byte();
  screen_.GlobalTable = (packed & 0x80) != 0;
  screen_.ColorResolution = ((packed >> 4) & 7) + 1;
  screen_.Sorted = (packed & 0x08) != 0;
  // The size is 2 to the power of (field + 1): field 0 gives 2, field 7 gives 256.
  screen_.TableSize = 2 << (packed & 7);
  screen_.Background = r.Byte();
  screen_.AspectRatio = r.Byte();
  if (screen_.GlobalTable) {
    tables_.push_back(ReadTable(r, screen_.TableSize));
    screen_.GlobalTableIndex = 0;
  }
  // The screen area is used for the strip check, which lays one screen-sized slot per frame.
  const uint64_t screenPixels = uint64_t(screen_.Width) * uint64_t(screen_.Height);
  uint64_t framePixels = 0;

  for (;;) {
    if (r.AtEnd()) GifError(geNoTerminator);
    uint8_t block = r.Byte();
    // A trailer or a zero byte ends the blocks.
    if (block == 0x3B || block == 0x00) break;
    if (block == 0x2C) {
      TGifImageDescriptor img;
      img.Index = static_cast<int>(images_.size());
      img.Left = r.Word();
      img.Top = r.Word();
      img.Width = r.Word();
      img.Height = r.Word();
      uint8_t p = r.Byte();
      img.LocalTable = (p & 0x80) != 0;
      img.Interlaced = (p & 0x40) != 0;
      img.Sorted = (p & 0x20) != 0;
      // A local table is appended to tables_ and referenced by index; without one the global table
      // is used, and without either the image is an error.
      if (img.LocalTable) {
        img.TableSize = 2 << (p & 7);
        tables_.push_back(ReadTable(r, img.TableSize));
        img.TableIndex = static_cast<int>(tables_.size()) - 1;
      } else if (screen_.GlobalTable) {
        img.TableIndex = screen_.GlobalTableIndex;
      } else {
        GifError(geNoColorTable);
      }
      img.CodeSize = r.Byte();
      std::string lzw;
      r.SubBlocks(&lzw);
      // Every frame, all frames together and the strip they make are held to
      // the pixel limit before anything is allocated.
      const uint64_t area = uint64_t(img.Width) * uint64_t(img.Height);
      framePixels += area;
      // For a 320 x 200 screen, 64000 pixels per slot allows at most 262 frames within 2^24.
      if (area > MaxImagePixels || framePixels > MaxImagePixels ||
          screenPixels * (images_.size() + 1) > MaxImagePixels)
        GifError(geRange);
      img.Pixels.assign(size_t(area), 0);
      GifDecodeLZW(lzw, img.CodeSize, img.Width, img.Height, img.Interlaced, img.Pixels.data());
      // Extensions read since the previous image belong to this one. pending_ is cleared because a
      // moved-from vector's contents are unspecified.
      img.Extensions = std::move(pending_);
      pending_.clear();
      images_.push_back(std::move(img));
    } else if (block == 0x21) {
      uint8_t label = r.Byte();
      TGifExtension ext;
      ext.Label = label;
      switch (label) {
        case 0xF9: {
          // Graphic control has a fixed block size of 4 followed by a zero terminator.
          if (r.Byte() != 4) GifError(geExtensionBlockSize);
          uint8_t q = r.Byte();
          ext.Disposal = (q >> 2) & 7;
          ext.UserInput = (q & 2) != 0;
          ext.HasTransparent = (q & 1) != 0;
          ext.Delay = static_cast<uint16_t>(r.Word());
          ext.TransparentIndex = r.Byte();
          if (r.Byte() != 0) GifError(geExtensionTerminator);
          break;
        }
        case 0xFE:
          if (images_.empty()) {
            r.SubBlocks(&ext.Data);
          } else {
            // A damaged comment after a decoded image ends the file quietly.
            try {
              r.SubBlocks(&ext.Data);
            } catch (const EInvalidGraphicOperation&) {
              return;
            }
          }
          break;
        case 0x01: {
          // Plain text keeps its 12-byte header; the text sub-blocks are skipped.
          if (r.Byte() != 12) GifError(geExtensionBlockSize);
          ext.Data = std::string(r.Bytes(12));
          r.SubBlocks(nullptr);
          break;
        }
        case 0xFF: {
          // Application blocks keep their 11-byte identifier. A NETSCAPE block's 3-byte sub-block
          // gives the loop count from bytes 1-2, low byte first, so 1, 0, 0 gives 0.
          if (r.Byte() != 11) GifError(geExtensionBlockSize);
          std::string_view ident = r.Bytes(11);
          ext.Data = std::string(ident);
          uint8_t n = r.Byte();
          if (n != 0) {
            std::string_view first = r.Bytes(n);
            if (ident.substr(0, 8) == "NETSCAPE" && n == 3)
              loopCount_ = static_cast<uint8_t>(first[1]) | static_cast<uint8_t>(first[2]) << 8;
            r.SubBlocks(nullptr);
          }
          break;
        }
        default:
          // An unknown label is reported with its value in hexadecimal.
          GifError(geSpecial, LoadStr(sGifUnknownExtension) + Format("%.4X", label));
      }
      pending_.push_back(std::move(ext));
    } else {
      GifError(geUnknownOperation);
    }
  }
  if (images_.empty()) GifError(geNoImage);
}

const TGifImageDescriptor& TGif::Image(int index) const {
  if (index < 0 || index >= ImageCount()) GifError(geRange);
  return images_[size_t(index)];
}

// When an image has several graphic control blocks, the last one wins.
const TGifExtension* TGif::GraphicControl(int index) const {
  const TGifImageDescriptor& img = Image(index);
  const TGifExtension* found = nullptr;
  for (const TGifExtension& e : img.Extensions)
    if (e.Label == 0xF9) found = &e;
  return found;
}

int TGif::ImageDisposal(int index) const {
  const TGifExtension* g = GraphicControl(index);
  return g ? g->Disposal : 0;
}

int TGif::ImageDelay(int index) const {
  const TGifExtension* g = GraphicControl(index);
  // A delay of 0 or a missing block gives 1 hundredth.
  return g && g->Delay > 0 ? g->Delay : 1;
}

int TGif::ImageTransparentIndex(int index) const {
  const TGifExtension* g = GraphicControl(index);
  return g && g->HasTransparent ? g->TransparentIndex : -1;
}

bool TGif::IsTransparent() const {
  for (int i = 0; i < ImageCount(); ++i)
    if (ImageTransparentIndex(i) >= 0) return true;
  return false;
}

// ---- the strip ----

namespace {

// Bits run from the most significant bit of each byte: x = 10 is byte 1, bit 0x20.
inline void SetMaskBit(uint8_t* row, int x, bool on) {
  uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  if (on)
    row[x >> 3] |= bit;
  else
    row[x >> 3] &= static_cast<uint8_t>(~bit);
}
inline bool MaskBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

// Frame i occupies columns i*sw to i*sw+sw-1 of the strip, in the same rows for every frame.
TDIBImage TGif::GetStripBitmap(std::optional<TDIBImage>& mask) const {
  mask.reset();
  const int sw = screen_.Width, sh = screen_.Height, count = ImageCount();
  if (sw <= 0 || sh <= 0 || count <= 0) GifError(geBitmapImage);
  const uint64_t total = uint64_t(sw) * uint64_t(count) * uint64_t(sh);
  const uint64_t stripWidth = uint64_t(sw) * uint64_t(count);
  // The strip width must also fit in an int for the bitmap.
  if (total > MaxImagePixels || stripWidth > 0x7FFFFFFF) GifError(geRange);

  TDIBImage strip(static_cast<int>(stripWidth), sh, 24);
  const bool transparent = IsTransparent();
  TDIBImage* m = nullptr;
  if (transparent) {
    mask.emplace(static_cast<int>(stripWidth), sh, 1);
    // Palette entry 0 is black and entry 1 is white; bit 1 marks a transparent pixel.
    mask->Palette = {TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}};
    m = &*mask;
    // Around a first frame smaller than the screen nothing is drawn: with
    // transparency there, it shows the background.
    for (int y = 0; y < sh; ++y) {
      uint8_t* row = m->ScanLine(y);
      for (int x = 0; x < sw; ++x) SetMaskBit(row, x, true);
    }
  }

  for (int i = 0; i < count; ++i) {
    const int slot = i * sw;
    if (i > 0) {
      // Every frame shows the composite of those before it.
      const int prev = slot - sw;
      for (int y = 0; y < sh; ++y) {
        uint8_t* row = strip.ScanLine(y);
        std::memcpy(row + size_t(slot) * 3, row + size_t(prev) * 3, size_t(sw) * 3);
        if (m) {
          uint8_t* mr = m->ScanLine(y);
          for (int x = 0; x < sw; ++x) SetMaskBit(mr, slot + x, MaskBit(mr, prev + x));
        }
      }
      // Restore to background: the previous frame's rectangle, clipped to
      // the slot, becomes transparent.
      const TGifImageDescriptor& p = images_[size_t(i - 1)];
      // Disposal 2 changes only the mask; the copied colours stay beneath it.
      if (m && ImageDisposal(i - 1) == 2) {
        int x0 = std::min(p.Left, sw), x1 = std::min(p.Left + p.Width, sw);
        int y0 = std::min(p.Top, sh), y1 = std::min(p.Top + p.Height, sh);
        for (int y = y0; y < y1; ++y) {
          uint8_t* mr = m->ScanLine(y);
          for (int x = x0; x < x1; ++x) SetMaskBit(mr, slot + x, true);
        }
      }
    }
    const TGifImageDescriptor& img = images_[size_t(i)];
    const TGifColorTable& table = tables_[size_t(img.TableIndex)];
    const int ti = ImageTransparentIndex(i);
    // The frame clipped to its slot.
    const int w = std::max(0, std::min(img.Width, sw - img.Left));
    const int h = std::max(0, std::min(img.Height, sh - img.Top));
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = img.Pixels.data() + size_t(y) * size_t(img.Width);
      uint8_t* dst = strip.ScanLine(img.Top + y) + size_t(slot + img.Left) * 3;
      uint8_t* mr = m ? m->ScanLine(img.Top + y) : nullptr;
      for (int x = 0; x < w; ++x, dst += 3) {
        const int index = src[x];
        // In the first frame a transparent pixel is black and masked. In later frames it is
        // skipped, so the copied composite shows through.
        if (index == ti) {
          if (i == 0) {
            dst[0] = dst[1] = dst[2] = 0;
            SetMaskBit(mr, slot + img.Left + x, true);
          }
          continue;
        }
        // An index past the table's count reads a zero entry, which is black.
        const uint32_t c = table.Colors[size_t(index)];
        // The pixel is written blue, green, red, unpacked from the table's red-low layout.
        dst[0] = static_cast<uint8_t>(c >> 16);
        dst[1] = static_cast<uint8_t>(c >> 8);
        dst[2] = static_cast<uint8_t>(c);
        if (mr) SetMaskBit(mr, slot + img.Left + x, false);
      }
    }
  }
  return strip;
}

}  // namespace sievra
