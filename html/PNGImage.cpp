/*
 * Reads and writes PNG files for TPNGImage. Loading walks the chunks after the signature, checks
 * each length and CRC, and merges every IDAT into the first one. It then calls Load on each chunk
 * in file order, so the header is read before TChunkIDAT::Load runs TPNGDecoder, which inflates
 * the data, reverses the row filters pass by pass and converts the rows into the image's bitmap.
 * Saving builds a fresh chunk list from the bitmap, lets each chunk fill its Data in SavePrepare
 * (TChunkIDAT filters and deflates the pixels), and writes length, type, body and CRC for each.
 * Any failure during a load leaves the bitmap and chunk list empty and surfaces as
 * EPNGImageException.
 */
#include "html/PNGImage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "rtl/SysUtils.h"

namespace sievra {

namespace {

// The eight bytes a PNG stream must start with; loading compares them and saving writes them
// first.
const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Decoding and encoding errors in this file go through here as an EPNGImageException built from a
// message id.
[[noreturn]] void Fail(TMsgId id) { throw EPNGImageException(id); }

// PNG stores integers big-endian: the first byte is the most significant.
inline uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Appends v big-endian, the inverse of BE32, for chunk lengths, types and header fields.
void PutBE32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Samples per pixel of a colour type.
int Channels(uint8_t colorType) {
  // Colour types as the PNG format numbers them: 2 is RGB, 4 grey with alpha, 6 RGB with alpha;
  // grey (0) and palette (3) take the default single sample.
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Bytes of a row of count pixels without its filter byte.
size_t RowBytes(uint32_t count, int depth, int channels) {
  // Computed in 64 bits and rounded up to whole bytes; for example 5 pixels of 2-bit grey give (10
  // + 7) / 8 = 2 bytes.
  return static_cast<size_t>((uint64_t(count) * depth * channels + 7) / 8);
}

// One interlace pass: the first column and row it covers, then the spacing between its columns and
// rows.
struct TPass {
  uint32_t x0, y0, dx, dy;
};
// The seven passes of Adam7 interlacing; a non-interlaced image is read and written as the single
// pass kSequential, which covers every pixel.
const TPass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const TPass kSequential = {0, 0, 1, 1};

// Columns or rows a pass holds: for a 5-pixel-wide image the pass starting at column 4 with step 8
// has (5 - 4 + 7) / 8 = 1 column, and a pass starting at or past the edge has none.
inline uint32_t PassSize(uint32_t full, uint32_t start, uint32_t step) {
  return full > start ? (full - start + step - 1) / step : 0;
}

// ---- reversing the row filters ----

// Sub, average and Paeth depend on the pixel to the left; it is kept in
// registers, one value per channel, rather than read back from the row.
template <int U>
void UnfilterSub(uint8_t* r, size_t n) {
  if (n < U) return;
  uint8_t a[U];
  for (int k = 0; k < U; ++k) a[k] = r[k];
  size_t i = U;
  // Whole units go through the running left values; the tail loop covers a byte count that is not
  // a multiple of U by reading the decoded byte one unit back.
  for (; i + U <= n; i += U)
    for (int k = 0; k < U; ++k) r[i + k] = a[k] = static_cast<uint8_t>(r[i + k] + a[k]);
  for (; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + r[i - U]);
}

// Up adds the byte directly above; for the first row of a pass up is the zeroed prev_ row, so the
// bytes stay as they are.
void UnfilterUp(uint8_t* r, const uint8_t* up, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + up[i]);
}

template <int U>
void UnfilterAverage(uint8_t* r, const uint8_t* up, size_t n) {
  // With less than one unit there is no left neighbour, so the average is half the byte above.
  if (n < U) {
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + (up[i] >> 1));
    return;
  }
  unsigned a[U];
  // a holds each channel's last decoded byte; the first unit has a zero left neighbour and so adds
  // half the byte above.
  for (int k = 0; k < U; ++k) a[k] = r[k] = static_cast<uint8_t>(r[k] + (up[k] >> 1));
  size_t i = U;
  for (; i + U <= n; i += U)
    for (int k = 0; k < U; ++k) r[i + k] = static_cast<uint8_t>(a[k] = uint8_t(r[i + k] + ((a[k] + up[i + k]) >> 1)));
  for (; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + ((r[i - U] + up[i]) >> 1));
}

// Picks whichever of left (a), above (b) or upper-left (c) is nearest to a + b - c, ties going to
// a, then b: for a = 10, b = 20, c = 15 the distances are 5, 5 and 0, so c wins.
inline int PaethPredictor(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

template <int U>
void UnfilterPaeth(uint8_t* r, const uint8_t* up, size_t n) {
  // Without a left neighbour a and c count as zero, and the predictor then returns the byte above,
  // so Paeth reduces to Up.
  if (n < U) {
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + up[i]);
    return;
  }
  // a is the decoded byte to the left and c the byte above it, carried per channel; the first unit
  // has zero for both, so it adds the byte above.
  int a[U], c[U];
  for (int k = 0; k < U; ++k) {
    a[k] = r[k] = static_cast<uint8_t>(r[k] + up[k]);
    c[k] = up[k];
  }
  size_t i = U;
  for (; i + U <= n; i += U)
    for (int k = 0; k < U; ++k) {
      int b = up[i + k];
      int v = static_cast<uint8_t>(r[i + k] + PaethPredictor(a[k], b, c[k]));
      r[i + k] = static_cast<uint8_t>(v);
      a[k] = v;
      c[k] = b;
    }
  for (; i < n; ++i) r[i] = static_cast<uint8_t>(r[i] + PaethPredictor(r[i - U], up[i], up[i - U]));
}

// Filter types 0 to 4 are None, Sub, Up, Average and Paeth; any other value throws.
template <int U>
void UnfilterUnit(uint8_t filter, uint8_t* row, const uint8_t* up, size_t n) {
  switch (filter) {
    case 0: break;
    case 1: UnfilterSub<U>(row, n); break;
    case 2: UnfilterUp(row, up, n); break;
    case 3: UnfilterAverage<U>(row, up, n); break;
    case 4: UnfilterPaeth<U>(row, up, n); break;
    default: Fail(sPNGUnknownFilter);
  }
}

// Selects the instantiation for the byte distance to the previous pixel. The depths and channel
// counts IHDR accepts give 1, 2, 3, 4, 6 or 8, and 8 (16-bit RGBA) takes the default.
void Unfilter(uint8_t filter, uint8_t* row, const uint8_t* up, size_t n, int unit) {
  switch (unit) {
    case 1: UnfilterUnit<1>(filter, row, up, n); break;
    case 2: UnfilterUnit<2>(filter, row, up, n); break;
    case 3: UnfilterUnit<3>(filter, row, up, n); break;
    case 4: UnfilterUnit<4>(filter, row, up, n); break;
    case 6: UnfilterUnit<6>(filter, row, up, n); break;
    default: UnfilterUnit<8>(filter, row, up, n); break;
  }
}

// ---- the zlib stream of the merged IDAT data ----

class TInflater {
public:
  // Reads the merged IDAT string by reference, so that string must outlive the inflater; zeroing
  // the stream first leaves zlib its default allocators.
  explicit TInflater(const std::string& data)
      : next_(Bytes(data)), left_(data.size()) {
    std::memset(&zs_, 0, sizeof zs_);
    if (inflateInit(&zs_) != Z_OK) Fail(sPNGCorruptedData);
  }
  // Frees zlib's state on every exit, including when Read throws partway through an image.
  ~TInflater() { inflateEnd(&zs_); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Exactly n bytes of image data; a stream that ends early or is damaged is
  // corrupted data. Nothing past what is asked for is ever produced.
  void Read(uint8_t* out, size_t n) {
    zs_.next_out = out;
    zs_.avail_out = static_cast<uInt>(n);
    while (zs_.avail_out > 0) {
      if (zs_.avail_in == 0 && left_ > 0) {
        // zlib counts input in uInt, so the data is fed in pieces of at most 1 GiB.
        size_t piece = std::min<size_t>(left_, 1u << 30);
        zs_.next_in = const_cast<Bytef*>(next_);
        zs_.avail_in = static_cast<uInt>(piece);
        next_ += piece;
        left_ -= piece;
      }
      int r = inflate(&zs_, Z_NO_FLUSH);
      // Z_STREAM_END is accepted only when it also fills the request, so rows still asked for
      // after the stream has ended fail.
      if (r == Z_OK || (r == Z_STREAM_END && zs_.avail_out == 0)) continue;
      // The stream ending before the image is complete, Z_BUF_ERROR when the
      // data ran out, and every other code all mean unusable data.
      Fail(sPNGCorruptedData);
    }
  }

private:
  z_stream zs_;
  // Start of the input not yet handed to zlib, and how many bytes of it are left.
  const uint8_t* next_;
  size_t left_;
};

// ---- turning decoded rows into bitmap rows ----

// 2-bit samples widened to 4-bit pixels: one source byte gives two bytes.
struct TWiden2 {
  // Indexed by one source byte of four 2-bit samples: the high byte of the entry holds the first
  // two as nibbles and the low byte the last two, so 0xE4 (samples 3, 2, 1, 0) becomes 0x32 then
  // 0x10.
  uint16_t t[256];
  TWiden2() {
    for (int v = 0; v < 256; ++v) {
      int p0 = v >> 6, p1 = (v >> 4) & 3, p2 = (v >> 2) & 3, p3 = v & 3;
      t[v] = static_cast<uint16_t>(((p0 << 4 | p1) << 8) | (p2 << 4 | p3));
    }
  }
};

// Step is the bytes per source pixel and Bps the bytes per sample. Reading at 0, Bps and 2 * Bps
// takes the high byte of each 16-bit sample and writes blue first; an alpha sample is stepped
// over, and with Gamma each byte goes through g.
template <int Step, int Bps, bool Gamma>
void ToBGR(const uint8_t* s, uint8_t* d, uint32_t x0, uint32_t dx, uint32_t count, const uint8_t* g) {
  d += size_t(x0) * 3;
  const size_t dstep = size_t(dx) * 3;
  for (uint32_t i = 0; i < count; ++i, s += Step, d += dstep) {
    if (Gamma) {
      d[0] = g[s[2 * Bps]];
      d[1] = g[s[Bps]];
      d[2] = g[s[0]];
    } else {
      d[0] = s[2 * Bps];
      d[1] = s[Bps];
      d[2] = s[0];
    }
  }
}

// Copies the first byte of each Step-byte source pixel into one 8-bit bitmap pixel every dx
// columns from x0: the grey or index byte, the high byte of 16-bit grey, or the grey byte of grey
// with alpha.
template <int Step>
void ToIndex8(const uint8_t* s, uint8_t* d, uint32_t x0, uint32_t dx, uint32_t count) {
  if (Step == 1 && dx == 1) {
    std::memcpy(d + x0, s, count);
    return;
  }
  d += x0;
  for (uint32_t i = 0; i < count; ++i, s += Step, d += dx) *d = *s;
}

// Decodes one image into its owner's bitmap: Run derives sample sizes, palette and bitmap depth
// from the header, then inflates the merged IDAT data pass by pass. The header and the IDAT string
// are held by reference and must live while it runs.
class TPNGDecoder {
public:
  TPNGDecoder(TPNGImage& image, const std::string& data)
      : image_(image), header_(*image.Header()), data_(data), bitmap_(image.Bitmap()) {}

  void Run() {
    const uint8_t ct = header_.ColorType;
    depth_ = header_.BitDepth;
    channels_ = Channels(ct);
    // unit_ is the byte distance the filters look back, at least one byte even for sub-byte
    // pixels: 16-bit RGBA gives 8 and 2-bit grey gives 1.
    unit_ = std::max(1, (depth_ * channels_ + 7) / 8);
    TChunkGAMA* gama = image_.GammaChunk();
    // Without an active gAMA chunk gamma_ stays null and every sample is taken as stored.
    gamma_ = gama ? gama->Table : nullptr;

    // Bitmap depth: truecolour becomes 24-bit BGR with alpha dropped; grey and palette keep 1 bit,
    // widen 2 bits to 4, and use 8 bits for 8- and 16-bit samples.
    int outBits;
    if (ct == 2 || ct == 6) outBits = 24;
    else if (ct == 0 || ct == 3 || ct == 4) outBits = depth_ == 1 ? 1 : depth_ <= 4 ? 4 : 8;
    else Fail(sPNGUnknownColorType);

    TPalette palette;
    if (ct == 3) palette = FilePalette();
    else if (ct == 0 || ct == 4) palette = GreyPalette();
    // A 4-bit bitmap has sixteen palette entries: the first four are the image's, and entries 4 to
    // 15 repeat them.
    if (depth_ == 2) {  // the bitmap has 4 bits per pixel
      palette.resize(4);
      for (int i = 4; i < 16; ++i) palette.push_back(palette[i % 4]);
    }

    bitmap_.Palette = std::move(palette);
    outBits_ = outBits;

    // totalRows_ counts every row that carries data and is the denominator for progress; a pass
    // with no columns has no rows in the stream, so its height is left out.
    const bool interlaced = header_.InterlaceMethod == 1;
    const TPass* passes = interlaced ? kAdam7 : &kSequential;
    const int passCount = interlaced ? 7 : 1;
    totalRows_ = 0;
    for (int p = 0; p < passCount; ++p) {
      const TPass& ps = passes[p];
      if (PassSize(header_.Width, ps.x0, ps.dx) > 0) totalRows_ += PassSize(header_.Height, ps.y0, ps.dy);
    }

    // One inflater spans all passes because they follow one another in a single zlib stream.
    TInflater inflater(data_);
    for (int p = 0; p < passCount; ++p) {
      const TPass& ps = passes[p];
      uint32_t w = PassSize(header_.Width, ps.x0, ps.dx), h = PassSize(header_.Height, ps.y0, ps.dy);
      if (w == 0 || h == 0) continue;  // an empty pass has no rows at all
      DecodePass(inflater, ps, w, h);
    }
  }

private:
  // Applies gamma to the file's palette and pads it to 2^depth entries, at most 256, so any index
  // a sample can hold exists: a 4-bit image with 10 entries gets 16.
  TPalette FilePalette() {
    auto* plte = dynamic_cast<TChunkPLTE*>(image_.Chunks().Find(ctPLTE));
    if (!plte) Fail(sPNGMissingPalette);
    plte->Load();
    TPalette pal = plte->Entries;  // at most 256
    for (auto& e : pal) {
      e.Red = Gamma(e.Red);
      e.Green = Gamma(e.Green);
      e.Blue = Gamma(e.Blue);
    }
    // Indexes the file's palette does not cover show black.
    size_t full = size_t(1) << std::min(depth_, 8);
    if (pal.size() < full) pal.resize(full);
    return pal;
  }

  TPalette GreyPalette() {
    // 16-bit grey is indexed by its high byte, so it needs 256 levels; 2-bit grey gets (i * 255 +
    // 1) / 3, giving 0, 85, 170 and 255.
    int n = depth_ == 16 ? 256 : 1 << depth_;
    TPalette pal(n);
    for (int i = 0; i < n; ++i) {
      uint8_t v = Gamma(static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1)));
      pal[i] = {v, v, v, pcNoCollapse};
    }
    return pal;
  }

  uint8_t Gamma(uint8_t v) const { return gamma_ ? gamma_[v] : v; }

  // Each stored row is a filter byte followed by rowBytes of samples; rows are unfiltered against
  // the row above and converted into the bitmap row they belong to.
  void DecodePass(TInflater& inflater, const TPass& ps, uint32_t w, uint32_t h) {
    const size_t rowBytes = RowBytes(w, depth_, channels_);
    const size_t stride = rowBytes + 1;
    // Rows are inflated a few at a time, so the data stays in the cache while
    // it is unfiltered and converted.
    const size_t perBatch = std::max<size_t>(1, (64 * 1024) / stride);
    // Not zero-filled: inflate writes every byte before it is read.
    if (batchSize_ < perBatch * stride) {
      // The buffer is kept between passes and only grows, so later, narrower passes reuse it.
      batch_ = std::make_unique_for_overwrite<uint8_t[]>(perBatch * stride);
      batchSize_ = perBatch * stride;
    }
    prev_.assign(rowBytes, 0);  // the row above the first row of a pass is zero

    for (uint32_t y = 0; y < h;) {
      size_t n = std::min<size_t>(perBatch, h - y);
      // Throws if the stream ends or is damaged before n rows; rows already converted stay in the
      // bitmap until LoadFromStream clears it.
      inflater.Read(batch_.get(), n * stride);
      if (bitmap_.Empty()) {
        // Only once image data has come: a header alone claims no memory.
        bitmap_.SetSize(static_cast<int>(header_.Width), static_cast<int>(header_.Height), outBits_);
      }
      for (size_t i = 0; i < n; ++i) {
        uint8_t* row = batch_.get() + i * stride;
        // Within a batch the row above is the previous row's samples, already unfiltered in place;
        // the first row of a batch uses prev_, the last row of the batch before.
        const uint8_t* up = i == 0 ? prev_.data() : row - stride + 1;
        if (row[0] > 4) Fail(sPNGUnknownFilter);
        Unfilter(row[0], row + 1, up, rowBytes, unit_);
        // The row lands at y0 + row * dy, and ConvertRow places its pixels at columns x0, x0 + dx
        // and so on.
        ConvertRow(row + 1, bitmap_.ScanLine(static_cast<int>(ps.y0 + (y + i) * ps.dy)), ps.x0, ps.dx, w);
        ++rowsDone_;
        if (image_.OnProgress) image_.Progress(static_cast<int>(rowsDone_ * 100 / totalRows_));
      }
      // Saved before the next Read overwrites the batch, so the next batch's first row can refer
      // to it.
      std::memcpy(prev_.data(), batch_.get() + (n - 1) * stride + 1, rowBytes);
      y += static_cast<uint32_t>(n);
    }
  }

  void ConvertRow(const uint8_t* s, uint8_t* d, uint32_t x0, uint32_t dx, uint32_t count) {
    const uint8_t ct = header_.ColorType;
    if (ct == 2 || ct == 6) {
      // Bytes per source pixel: 8-bit RGB 3, 8-bit RGBA 4, 16-bit RGB 6, and 16-bit RGBA (the
      // default) 8.
      int step = channels_ * (depth_ / 8);
      if (gamma_) {
        switch (step) {
          case 3: ToBGR<3, 1, true>(s, d, x0, dx, count, gamma_); break;
          case 4: ToBGR<4, 1, true>(s, d, x0, dx, count, gamma_); break;
          case 6: ToBGR<6, 2, true>(s, d, x0, dx, count, gamma_); break;
          default: ToBGR<8, 2, true>(s, d, x0, dx, count, gamma_); break;
        }
      } else {
        switch (step) {
          case 3: ToBGR<3, 1, false>(s, d, x0, dx, count, nullptr); break;
          case 4: ToBGR<4, 1, false>(s, d, x0, dx, count, nullptr); break;
          case 6: ToBGR<6, 2, false>(s, d, x0, dx, count, nullptr); break;
          default: ToBGR<8, 2, false>(s, d, x0, dx, count, nullptr); break;
        }
      }
      return;
    }
    if (depth_ >= 8) {  // 8-bit indexes: grey and palette samples, high byte of 16
      // Bytes per source pixel: 1 for 8-bit grey or palette, 2 for 16-bit grey or 8-bit grey with
      // alpha, 4 for 16-bit grey with alpha.
      switch (channels_ * (depth_ / 8)) {
        case 1: ToIndex8<1>(s, d, x0, dx, count); break;
        case 2: ToIndex8<2>(s, d, x0, dx, count); break;
        default: ToIndex8<4>(s, d, x0, dx, count); break;
      }
      return;
    }
    if (dx == 1 && depth_ != 2) {  // 1 and 4 bits are stored as they are
      std::memcpy(d, s, RowBytes(count, depth_, 1));
      return;
    }
    if (dx == 1) {
      static const TWiden2 widen;
      // bytes source bytes hold count samples, while the bitmap row has (count + 1) / 2 bytes, so
      // the second byte is written only inside it: for count 5, bytes is 2 and the writes are
      // d[0], d[1] and d[2].
      size_t bytes = RowBytes(count, 2, 1);
      for (size_t i = 0; i < bytes; ++i) {
        uint16_t v = widen.t[s[i]];
        d[2 * i] = static_cast<uint8_t>(v >> 8);
        if (2 * i + 1 < (size_t(count) + 1) / 2) d[2 * i + 1] = static_cast<uint8_t>(v);
      }
      return;
    }
    // Interlaced sub-byte samples, one at a time into a zeroed bitmap.
    const int mask = (1 << depth_) - 1;
    for (uint32_t i = 0; i < count; ++i) {
      size_t bit = size_t(i) * depth_;
      int v = (s[bit >> 3] >> (8 - depth_ - (bit & 7))) & mask;
      uint32_t x = x0 + i * dx;
      if (depth_ == 1) d[x >> 3] |= static_cast<uint8_t>(v << (7 - (x & 7)));
      else d[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
    }
  }

  TPNGImage& image_;
  const TChunkIHDR& header_;
  const std::string& data_;
  TDIBImage& bitmap_;
  // Set by Run: sample depth, samples per pixel, filter unit and bitmap bits per pixel.
  int depth_ = 0, channels_ = 0, unit_ = 1, outBits_ = 0;
  // Points at the gAMA chunk's Table, or null when there is no active gamma.
  const uint8_t* gamma_ = nullptr;
  uint64_t totalRows_ = 0, rowsDone_ = 0;
  std::unique_ptr<uint8_t[]> batch_;
  // Capacity of batch_ in bytes.
  size_t batchSize_ = 0;
  // The last unfiltered row of the current pass.
  std::vector<uint8_t> prev_;
};

// ---- encoding ----

void FilterRow(int filter, const uint8_t* r, const uint8_t* up, size_t n, int u, uint8_t* out) {
  // Each byte minus its prediction from left a, above b and upper-left c, with a and c zero inside
  // the first unit; type 0 predicts 0 and copies the row.
  for (size_t i = 0; i < n; ++i) {
    int a = i >= size_t(u) ? r[i - u] : 0, b = up[i], c = i >= size_t(u) ? up[i - u] : 0;
    int pred = 0;
    switch (filter) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) >> 1; break;
      case 4: pred = PaethPredictor(a, b, c); break;
    }
    out[i] = static_cast<uint8_t>(r[i] - pred);
  }
}

// Creates a chunk of class T for its owner and type; there is one instantiation per registered
// chunk class.
template <class T>
std::unique_ptr<TChunk> MakeChunk(TPNGImage& owner, uint32_t type) {
  return std::make_unique<T>(owner, type);
}

}  // namespace

// ---- exceptions and CRC ----

EPNGImageException::EPNGImageException(TMsgId id) : EPNGImageException(LoadStr(id)) {}

// Places the message in the sPNGErrorFormat text, with a blank line passed as the first argument.
EPNGImageException::EPNGImageException(const std::string& message)
    : Exception(Format(LoadStr(sPNGErrorFormat).c_str(), "\r\n\r\n", message.c_str())) {}

uint32_t PNGCrc32(uint32_t crc, const uint8_t* p, size_t n) {
  // zlib's, which takes at most 4 GB a call.
  uLong c = crc;
  while (n > 0) {
    // Each piece fits a uInt, and the running value c chains the pieces into one CRC.
    const uInt part = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    c = ::crc32(c, p, part);
    p += part;
    n -= part;
  }
  return static_cast<uint32_t>(c);
}

// ---- chunks ----

std::string TChunk::Name() const {
  // The type holds four characters, the first in its most significant byte.
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(type_ >> (24 - 8 * i));
  return s;
}

void TChunkIHDR::Load() {
  // The header body is exactly 13 bytes: width, height, bit depth, colour type, compression,
  // filter and interlace.
  if (Data.size() != 13) Fail(sPNGCorruptedData);
  const uint8_t* p = Bytes(Data);
  Width = BE32(p);
  Height = BE32(p + 4);
  BitDepth = p[8];
  ColorType = p[9];
  CompressionMethod = p[10];
  FilterMethod = p[11];
  InterlaceMethod = p[12];
  bool depthOk;
  // Bit depths each colour type allows; an unknown colour type throws before depthOk is read.
  switch (ColorType) {
    case 0: depthOk = BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16; break;
    case 3: depthOk = BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8; break;
    case 2: case 4: case 6: depthOk = BitDepth == 8 || BitDepth == 16; break;
    default: Fail(sPNGUnknownColorType);
  }
  if (!depthOk || CompressionMethod != 0 || FilterMethod != 0) Fail(sPNGCorruptedData);
  if (InterlaceMethod > 1) Fail(sPNGUnknownInterlace);
  // Limits are checked in 64 bits before any memory is claimed for pixels.
  if (Width == 0 || Height == 0 || Width > MaxPNGDimension || Height > MaxPNGDimension ||
      uint64_t(Width) * Height > MaxImagePixels)
    Fail(sPNGCorruptedData);
}

// Describes the owner's bitmap: up to 8 bits per pixel saves as a palette image of that depth,
// anything wider as 8-bit RGB.
void TChunkIHDR::SavePrepare() {
  const TDIBImage& bmp = Owner().Bitmap();
  Width = static_cast<uint32_t>(bmp.Width());
  Height = static_cast<uint32_t>(bmp.Height());
  if (bmp.BitsPerPixel() <= 8) {
    ColorType = 3;
    BitDepth = static_cast<uint8_t>(bmp.BitsPerPixel());
  } else {
    ColorType = 2;
    BitDepth = 8;
  }
  CompressionMethod = FilterMethod = 0;
  InterlaceMethod = Owner().Interlaced ? 1 : 0;
  // Rebuilds the 13-byte body in the order Load reads it.
  Data.clear();
  PutBE32(Data, Width);
  PutBE32(Data, Height);
  Data.push_back(static_cast<char>(BitDepth));
  Data.push_back(static_cast<char>(ColorType));
  Data.push_back(0);
  Data.push_back(0);
  Data.push_back(static_cast<char>(InterlaceMethod));
}

void TChunkPLTE::Load() {
  if (Data.size() % 3 != 0) Fail(sPNGInvalidPalette);
  // Three bytes per entry; entries past 256 are dropped, and each entry gets 0 as its fourth
  // field.
  size_t n = std::min<size_t>(Data.size() / 3, 256);  // more cannot be indexed
  const uint8_t* p = Bytes(Data);
  Entries.resize(n);
  for (size_t i = 0; i < n; ++i) Entries[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0};
}

// Writes 2^bits entries, padding the bitmap's palette with default entries and mapping each sample
// through the inverse gamma table, so a reader applying the gamma gets the bitmap's colours back:
// a 4-bit bitmap gives 16 entries, 48 bytes.
void TChunkPLTE::SavePrepare() {
  const TDIBImage& bmp = Owner().Bitmap();
  const TChunkGAMA* g = Owner().GammaChunk();
  size_t n = size_t(1) << bmp.BitsPerPixel();
  Data.clear();
  for (size_t i = 0; i < n; ++i) {
    TPaletteEntry e = i < bmp.Palette.size() ? bmp.Palette[i] : TPaletteEntry{};
    uint8_t rgb[3] = {e.Red, e.Green, e.Blue};
    for (uint8_t v : rgb) Data.push_back(static_cast<char>(g ? g->InverseTable[v] : v));
  }
}

// Gamma is in units of 1/100000. Table applies the exponent 1 / (gamma * 2.2) to decoded samples,
// and InverseTable undoes it for saving; a value of 45455 makes the exponent about 1, so both
// tables are close to identity.
void TChunkGAMA::SetGamma(uint32_t value) {
  Gamma = value;
  if (!value) return;  // a gamma of 0 is meaningless: the samples stay as they are
  double exponent = 1.0 / (value / 100000.0 * 2.2);
  for (int v = 0; v < 256; ++v) {
    double x = v / 255.0;
    Table[v] = static_cast<uint8_t>(std::clamp(std::nearbyint(255.0 * std::pow(x, exponent)), 0.0, 255.0));
    InverseTable[v] = static_cast<uint8_t>(std::clamp(std::nearbyint(255.0 * std::pow(x, 1.0 / exponent)), 0.0, 255.0));
  }
}

// A body that is not four bytes counts as a gamma of 0.
void TChunkGAMA::Load() { SetGamma(Data.size() == 4 ? BE32(Bytes(Data)) : 0); }

void TChunkGAMA::SavePrepare() {
  Data.clear();
  PutBE32(Data, Gamma);
}

void TChunkTRNS::Load() {
  HasRGB = false;
  // The tIME chunk shares this class; only a real tRNS means transparency.
  if (Type() != cttRNS || Owner().ColorType() != 2 || Data.size() < 6) return;
  // Only RGB images take the three 16-bit samples of the colour to leave out; in every other case
  // HasRGB stays false.
  const uint8_t* p = Bytes(Data);
  Red = BE16(p);
  Green = BE16(p + 2);
  Blue = BE16(p + 4);
  HasRGB = true;
}

void TChunkTEXT::Load() {
  // The keyword runs to the first zero byte; without one, the whole body is the keyword and the
  // text is empty.
  size_t z = Data.find('\0');
  Keyword = Data.substr(0, z);
  Text = z == std::string::npos ? std::string() : Data.substr(z + 1);
}

void TChunkTEXT::SavePrepare() {
  Data = Keyword;
  Data.push_back('\0');
  Data += Text;
}

// Decoding happens here, so the IHDR chunk must already be loaded; the decoder loads the palette
// and gamma chunks itself when it needs them.
void TChunkIDAT::Load() { TPNGDecoder(Owner(), Data).Run(); }

// Packs the bitmap into PNG rows pass by pass, filters each row, and deflates the whole result
// into Data in one call.
void TChunkIDAT::SavePrepare() {
  TPNGImage& img = Owner();
  const TDIBImage& bmp = img.Bitmap();
  const TChunkGAMA* g = img.GammaChunk();
  const bool truecolor = bmp.BitsPerPixel() > 8;
  const int depth = truecolor ? 8 : bmp.BitsPerPixel();
  const int channels = truecolor ? 3 : 1;
  const int unit = std::max(1, depth * channels / 8);
  const uint32_t W = static_cast<uint32_t>(bmp.Width()), H = static_cast<uint32_t>(bmp.Height());
  // Palette and sub-byte images compress best unfiltered.
  const bool preferNone = !truecolor && (img.Filters & pfNone);

  // raw is the whole filtered image: for each row a filter byte, then n bytes.
  std::string raw;
  const bool interlaced = img.Interlaced;
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const TPass& ps = interlaced ? kAdam7[p] : kSequential;
    uint32_t w = PassSize(W, ps.x0, ps.dx), h = PassSize(H, ps.y0, ps.dy);
    if (w == 0 || h == 0) continue;
    size_t n = RowBytes(w, depth, channels);
    // prev starts at zero in each pass, because no row lies above the first row of a pass.
    std::vector<uint8_t> row(n), prev(n, 0), trial(n), best(n);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* src = bmp.ScanLine(static_cast<int>(ps.y0 + y * ps.dy));
      // Cleared because sub-byte samples are ORed in.
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t i = 0; i < w; ++i) {
        uint32_t x = ps.x0 + i * ps.dx;
        if (truecolor) {
          // Source pixels take BitsPerPixel / 8 bytes in blue, green, red order; PNG wants red
          // first, with the inverse gamma applied.
          const uint8_t* s = src + size_t(x) * (bmp.BitsPerPixel() / 8);
          uint8_t rgb[3] = {s[2], s[1], s[0]};
          for (int k = 0; k < 3; ++k) row[3 * i + k] = g ? g->InverseTable[rgb[k]] : rgb[k];
        } else {
          int v;
          // Reads the index at column x in the bitmap's packing and writes it at position i in the
          // PNG row, most significant bits first.
          if (depth == 8) v = src[x];
          else if (depth == 4) v = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
          else v = (src[x >> 3] >> (7 - (x & 7))) & 1;
          size_t bit = size_t(i) * depth;
          row[bit >> 3] |= static_cast<uint8_t>(v << (8 - depth - (bit & 7)));
        }
      }
      int chosen = 0;
      // Filter 0 stores the row as it is; this is also the choice when no filter bits are set.
      if (preferNone || !(img.Filters & pfAllFilters)) {
        best = row;
      } else {
        // The filter giving the smallest sum of the bytes taken as signed
        // values; a common heuristic that suits photographs.
        uint64_t bestSum = UINT64_MAX;
        // Bit f of Filters allows filter type f; the strict comparison keeps the lowest-numbered
        // filter on ties.
        for (int f = 0; f < 5; ++f) {
          if (!(img.Filters & (1 << f))) continue;
          FilterRow(f, row.data(), prev.data(), n, unit, trial.data());
          uint64_t sum = 0;
          for (uint8_t b : trial) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(b)));
          if (sum < bestSum) {
            bestSum = sum;
            chosen = f;
            best.swap(trial);
          }
        }
      }
      raw.push_back(static_cast<char>(chosen));
      raw.append(reinterpret_cast<const char*>(best.data()), n);
      // The unfiltered row is what the next row predicts from.
      prev = row;
    }
  }

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) Fail(sPNGCorruptedData);
  // deflateBound leaves room for the whole stream, so one Z_FINISH call must end it; any result
  // other than Z_STREAM_END throws.
  Data.assign(deflateBound(&zs, static_cast<uLong>(raw.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = reinterpret_cast<Bytef*>(Data.data());
  zs.avail_out = static_cast<uInt>(Data.size());
  int r = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (r != Z_STREAM_END) Fail(sPNGCorruptedData);
  // Trimmed to the bytes actually produced.
  Data.resize(produced);
}

// ---- chunk classes and lists ----

TChunkClasses::TChunkClasses() {
  // Maps each chunk type to its class; any type not listed here loads as a plain TChunk that keeps
  // its bytes.
  Add(ctIHDR, &MakeChunk<TChunkIHDR>);
  Add(ctPLTE, &MakeChunk<TChunkPLTE>);
  Add(ctIDAT, &MakeChunk<TChunkIDAT>);
  Add(ctIEND, &MakeChunk<TChunkIEND>);
  Add(ctgAMA, &MakeChunk<TChunkGAMA>);
  Add(cttRNS, &MakeChunk<TChunkTRNS>);
  Add(cttEXt, &MakeChunk<TChunkTEXT>);
  Add(cttIME, &MakeChunk<TChunkTRNS>);
}

TChunkClasses& TChunkClasses::Instance() {
  // Built on first use and shared by all images.
  static TChunkClasses classes;
  return classes;
}

uint32_t TChunkClasses::ItemType(int index) const {
  // An index out of range throws rather than read past the list.
  if (index < 0 || index >= Count()) Fail(sPNGChunkClassIndex);
  return items_[index].first;
}

TChunkFactory TChunkClasses::Item(int index) const {
  if (index < 0 || index >= Count()) Fail(sPNGChunkClassIndex);
  return items_[index].second;
}

TChunkFactory TChunkClasses::Find(uint32_t type) const {
  for (const auto& [t, f] : items_)
    if (t == type) return f;
  return nullptr;
}

// Registering a type a second time replaces its factory, so each type has at most one entry.
void TChunkClasses::Add(uint32_t type, TChunkFactory factory) {
  for (auto& item : items_)
    if (item.first == type) {
      item.second = factory;
      return;
    }
  items_.emplace_back(type, factory);
}

TChunk& TChunkList::Item(int index) const {
  if (index < 0 || index >= Count()) Fail(sPNGChunkIndex);
  return *items_[index];
}

TChunk* TChunkList::Find(uint32_t type) const {
  for (const auto& c : items_)
    if (c->Type() == type) return c.get();
  return nullptr;
}

// Matches by identity, not by type; returns -1 when the chunk is not in the list.
int TChunkList::IndexOf(const TChunk& chunk) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &chunk) return static_cast<int>(i);
  return -1;
}

TChunk& TChunkList::Add(std::unique_ptr<TChunk> chunk) {
  items_.push_back(std::move(chunk));
  return *items_.back();
}

TChunk& TChunkList::Insert(int index, std::unique_ptr<TChunk> chunk) {
  // An index equal to Count is valid and appends.
  if (index < 0 || index > Count()) Fail(sPNGChunkIndex);
  return **items_.insert(items_.begin() + index, std::move(chunk));
}

// The chunk is destroyed with its entry, so references to it must not be used afterwards.
void TChunkList::Remove(const TChunk& chunk) {
  int i = IndexOf(chunk);
  if (i < 0) Fail(sPNGChunkNotInList);
  items_.erase(items_.begin() + i);
}

// ---- the image ----

const std::string& TPNGImage::FileExtension() {
  static const std::string ext = "PNG";
  return ext;
}

const std::string& TPNGImage::Description() { return LoadStr(sPNGDescription); }

// Only the first chunk can be the header; null when the list is empty or starts with another type.
TChunkIHDR* TPNGImage::Header() const {
  return chunks_.Count() > 0 ? dynamic_cast<TChunkIHDR*>(&chunks_.Item(0)) : nullptr;
}

TChunkGAMA* TPNGImage::GammaChunk() const {
  auto* g = dynamic_cast<TChunkGAMA*>(chunks_.Find(ctgAMA));
  if (!g) return nullptr;
  if (!g->Active() && g->Data.size() == 4) g->Load();  // it may follow the image data
  return g->Active() ? g : nullptr;
}

uint8_t TPNGImage::ColorType() const {
  TChunkIHDR* h = Header();
  return h ? h->ColorType : 0;
}

// The colour of the first tRNS chunk that holds RGB samples, as the bitmap shows it, or clNone
// when there is none; only RGB images may ask.
TColor TPNGImage::GetTransparentColor() const {
  if (ColorType() != 2) Fail(sPNGNotRGB);
  for (int i = 0; i < chunks_.Count(); ++i) {
    auto* t = dynamic_cast<TChunkTRNS*>(&chunks_.Item(i));
    if (!t || t->Type() != cttRNS || !t->HasRGB) continue;
    // The sample as the bitmap shows it: the high byte of 16 bits, gamma applied.
    const bool wide = Header()->BitDepth == 16;
    auto shown = [&](uint16_t v) {
      // At 16 bits the sample 0x1234 shows as 0x12; at 8 bits the sample 0x00AB shows as 0xAB.
      uint8_t b = static_cast<uint8_t>(wide ? v >> 8 : v & 0xFF);
      TChunkGAMA* g = GammaChunk();
      return g ? g->Table[b] : b;
    };
    return RGBColor(shown(t->Red), shown(t->Green), shown(t->Blue));
  }
  return clNone;
}

void TPNGImage::Progress(int percent) {
  if (OnProgress) OnProgress(LoadStr(sPNGDrawing), percent);
}

// Parses and checks the whole stream before anything is decoded; then every chunk is loaded in
// list order.
void TPNGImage::LoadFromStream(std::string_view data) {
  bitmap_.Clear();
  chunks_.Clear();
  try {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data.data());
    const size_t size = data.size();
    if (size < 8 || std::memcmp(base, kSignature, 8) != 0) Fail(sPNGInvalidHeader);
    size_t pos = 8;
    TChunk* firstIDAT = nullptr;
    const TChunkClasses& classes = TChunkClasses::Instance();
    while (pos < size) {
      // Length, type and CRC need 12 bytes; the length is never trusted.
      if (size - pos < 12) Fail(sPNGCorruptedData);
      const uint32_t length = BE32(base + pos), type = BE32(base + pos + 4);
      // The format allows no length above 2^31 - 1, and the body plus CRC must fit in what is
      // left; size - pos is at least 12 here, so the subtraction cannot wrap.
      if (length > 0x7FFFFFFFu || length > size - pos - 12) Fail(sPNGCorruptedData);
      TChunkFactory factory = classes.Find(type);
      // The 0x20 bit of the first type letter marks an ancillary chunk; an unknown chunk without
      // it is critical and cannot be skipped.
      if (!factory && (type & 0x20000000u) == 0) Fail(sPNGUnknownCriticalChunk);
      const uint8_t* body = base + pos + 8;
      // The CRC covers the type and the body, and it follows the body.
      if (PNGCrc32(0, base + pos + 4, size_t(length) + 4) != BE32(body + length)) Fail(sPNGCorruptedData);
      // Every later IDAT is appended to the first, so the decoder sees one zlib stream.
      if (type == ctIDAT && firstIDAT) {
        firstIDAT->Data.append(reinterpret_cast<const char*>(body), length);
      } else {
        std::unique_ptr<TChunk> chunk = factory ? factory(*this, type) : std::make_unique<TChunk>(*this, type);
        // size - pos bounds all IDAT data still to come, so later appends need no further growth.
        if (type == ctIDAT) chunk->Data.reserve(size - pos);  // later IDATs join this one
        chunk->Data.assign(reinterpret_cast<const char*>(body), length);
        TChunk& added = chunks_.Add(std::move(chunk));
        if (type == ctIDAT) firstIDAT = &added;
      }
      pos += size_t(length) + 12;
      // Bytes after IEND are ignored; a stream without IEND is read up to its end.
      if (type == ctIEND) break;
    }
    if (chunks_.Count() == 0 || chunks_.Item(0).Type() != ctIHDR) Fail(sPNGIHDRNotFirst);
    if (!firstIDAT) Fail(sPNGNoImageData);
    // IHDR is first, so its Load runs before the IDAT chunk decodes.
    for (int i = 0; i < chunks_.Count(); ++i) chunks_.Item(i).Load();
    // Only RGB images mark a transparent colour on the bitmap here.
    if (ColorType() == 2) {
      TColor c = GetTransparentColor();
      if (c != clNone) {
        bitmap_.TransparentColor = c;
        bitmap_.Transparent = true;
      }
    }
  } catch (...) {
    // A failed load leaves an empty image, and every failure is the handler's.
    bitmap_.Clear();
    chunks_.Clear();
    // Rethrowing inside a new try sorts the exception after the cleanup: PNG errors pass
    // unchanged, other library exceptions keep their message, and standard ones become corrupted
    // data.
    try {
      throw;
    } catch (const EPNGImageException&) {
      throw;
    } catch (const Exception& e) {
      throw EPNGImageException(e.what());
    } catch (const std::exception&) {  // out of memory, above all
      Fail(sPNGCorruptedData);
    }
  }
}

void TPNGImage::LoadFromFile(const std::string& path) {
  std::string data;
  // An unreadable file throws a plain Exception naming the path before any parsing.
  if (!ReadFileBytes(path, data)) throw Exception(Format(LoadStr(sPNGCannotOpen).c_str(), path.c_str()));
  LoadFromStream(data);
}

void TPNGImage::Assign(const TDIBImage& bitmap) {
  bitmap_ = bitmap;
  // Chunks of the previous image are dropped, so a later save keeps no text or gamma chunk from
  // it.
  chunks_.Clear();
}

void TPNGImage::SaveToStream(std::string& out) {
  // Size is checked before any chunk is built.
  if (bitmap_.Empty()) Fail(sPNGNoImageData);
  if (uint64_t(bitmap_.Width()) * bitmap_.Height() > MaxImagePixels) Fail(sPNGCorruptedData);

  // The chunks to write, in the order the format asks for: the header, gamma,
  // palette, transparency, the kept ancillary chunks, the data, the end.
  TChunkGAMA* gamma = GammaChunk();
  TChunkList list;
  list.Add(std::make_unique<TChunkIHDR>(*this, ctIHDR));
  // gamma points into the old chunk list, so its value is copied into a new chunk, and every read
  // of it comes before that list is replaced.
  if (gamma) {
    auto g = std::make_unique<TChunkGAMA>(*this, ctgAMA);
    g->SetGamma(gamma->Gamma);
    list.Add(std::move(g));
  }
  const bool palette = bitmap_.BitsPerPixel() <= 8;
  if (palette) list.Add(std::make_unique<TChunkPLTE>(*this, ctPLTE));

  // The tRNS chunk says which colour is left out: three 16-bit samples for
  // RGB, an alpha per palette entry up to the transparent one for palettes.
  if (bitmap_.Transparent && bitmap_.TransparentColor != clNone) {
    const TColor c = bitmap_.TransparentColor;
    auto t = std::make_unique<TChunkTRNS>(*this, cttRNS);
    if (!palette) {
      // Each 8-bit sample goes out as a 16-bit value with a zero high byte.
      for (uint8_t v : {ColorRed(c), ColorGreen(c), ColorBlue(c)}) {
        t->Data.push_back(0);
        t->Data.push_back(static_cast<char>(gamma ? gamma->InverseTable[v] : v));
      }
    } else {
      // One alpha per entry up to the first entry whose colour matches: opaque before it, 0 for
      // it, so a match at entry 2 gives FF FF 00; with no match, no tRNS chunk is written.
      size_t n = std::min(bitmap_.Palette.size(), size_t(1) << bitmap_.BitsPerPixel());
      for (size_t i = 0; i < n; ++i) {
        const TPaletteEntry& e = bitmap_.Palette[i];
        if (RGBColor(e.Red, e.Green, e.Blue) == c) {
          t->Data.assign(i, '\xFF');
          t->Data.push_back('\0');
          break;
        }
      }
    }
    if (!t->Data.empty()) list.Add(std::move(t));
  }
  // Text, time and ancillary chunks marked safe to copy stay with the image.
  for (int i = 0; i < chunks_.Count(); ++i) {
    TChunk& c = chunks_.Item(i);
    // The 0x20 bit of the last type letter marks an ancillary chunk as safe to copy; gAMA and tRNS
    // are left out because fresh ones were made above.
    bool keep = c.Type() == cttEXt || c.Type() == cttIME ||
                (!c.Critical() && c.Type() != ctgAMA && c.Type() != cttRNS && (c.Type() & 0x20u));
    if (!keep) continue;
    TChunkFactory f = TChunkClasses::Instance().Find(c.Type());
    std::unique_ptr<TChunk> copy = f ? f(*this, c.Type()) : std::make_unique<TChunk>(*this, c.Type());
    // Each copy is reloaded from its bytes so its fields match them.
    copy->Data = c.Data;
    copy->Load();
    list.Add(std::move(copy));
  }
  list.Add(std::make_unique<TChunkIDAT>(*this, ctIDAT));
  list.Add(std::make_unique<TChunkIEND>(*this, ctIEND));

  // The new list replaces the old one before SavePrepare, so GammaChunk finds the new gAMA chunk
  // and each chunk describes the bitmap being written.
  chunks_ = std::move(list);
  for (int i = 0; i < chunks_.Count(); ++i) chunks_.Item(i).SavePrepare();

  out.append(reinterpret_cast<const char*>(kSignature), 8);
  for (int i = 0; i < chunks_.Count(); ++i) {
    const TChunk& c = chunks_.Item(i);
    size_t start = out.size();
    // Each chunk is written as length, type and body, then the CRC of type and body read back from
    // the output.
    PutBE32(out, static_cast<uint32_t>(c.Data.size()));
    PutBE32(out, c.Type());
    out += c.Data;
    PutBE32(out, PNGCrc32(0, reinterpret_cast<const uint8_t*>(out.data()) + start + 4, c.Data.size() + 4));
  }
}

void TPNGImage::SaveToFile(const std::string& path) {
  std::string out;
  // The whole stream is built in memory first, so an encoding error throws before any file is
  // written.
  SaveToStream(out);
  if (!WriteFileBytes(path, out)) throw Exception(Format(LoadStr(sPNGCannotCreate).c_str(), path.c_str()));
}

}  // namespace sievra
