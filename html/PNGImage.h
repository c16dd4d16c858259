// The PNG decoder and encoder: a PNG file is read chunk by chunk into a chunk
// list and decoded into a device-independent bitmap of 1, 4, 8 or 24 bits per
// pixel; a bitmap can be written back as a PNG file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"
#include "html/DIBImage.h"
#include "html/HtmlLimits.h"

namespace sievra {

// Every failure of the PNG handler: "Portable Network Graphics format handler
// error", two line breaks and the message.
class EPNGImageException : public Exception {
public:
  explicit EPNGImageException(TMsgId id);
  explicit EPNGImageException(const std::string& message);
};

// What a file may ask of the decoder at most (hostile mail carries images).
inline constexpr uint32_t MaxPNGDimension = 0x7FFFFFFF;
// The pixel limit is MaxImagePixels (html/HtmlLimits.h), shared with the other decoders.

// A chunk type as a 32-bit value, first letter in the high byte.
constexpr uint32_t ChunkType(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t ctIHDR = ChunkType("IHDR"), ctPLTE = ChunkType("PLTE"),
                          ctIDAT = ChunkType("IDAT"), ctIEND = ChunkType("IEND"),
                          ctgAMA = ChunkType("gAMA"), cttRNS = ChunkType("tRNS"),
                          cttEXt = ChunkType("tEXt"), cttIME = ChunkType("tIME");

// The standard CRC-32 (reflected polynomial 0xEDB88320), continued from crc
// (start with 0); the result is the finished, inverted value.
uint32_t PNGCrc32(uint32_t crc, const uint8_t* data, size_t length);

class TPNGImage;

// One chunk of a PNG file: its type and data, and what the kind makes of it.
class TChunk {
public:
  TChunk(TPNGImage& owner, uint32_t type) : owner_(owner), type_(type) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  // Interprets Data once every chunk of the file has been read.
  virtual void Load() {}
  // Fills Data from the image before the chunk is written.
  virtual void SavePrepare() {}
  // The type's four letters.
  virtual std::string Name() const;

  TPNGImage& Owner() const { return owner_; }
  uint32_t Type() const { return type_; }
  // An upper-case first letter marks a chunk a decoder must understand.
  bool Critical() const { return (type_ & 0x20000000u) == 0; }

  std::string Data;

private:
  TPNGImage& owner_;
  uint32_t type_;
};

class TChunkIHDR : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;  // checks every field; see PNGImage.cpp
  void SavePrepare() override;
  uint32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0,
          InterlaceMethod = 0;
};

class TChunkPLTE : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;
  void SavePrepare() override;
  // The file's entries, at most 256, before gamma correction.
  TPalette Entries;
};

class TChunkIDAT : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;  // decodes the pixels into the owner's bitmap
  void SavePrepare() override;
};

class TChunkIEND : public TChunk {
public:
  using TChunk::TChunk;
};

class TChunkGAMA : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;
  void SavePrepare() override;
  // The file's gamma times 100000; 0 means none (then no table is used).
  uint32_t Gamma = 0;
  void SetGamma(uint32_t value);
  bool Active() const { return Gamma != 0; }
  uint8_t Table[256] = {};         // file sample -> displayed sample
  uint8_t InverseTable[256] = {};  // displayed sample -> file sample
};

// Kept; for colour type 2 its three 16-bit samples give the transparent colour.
class TChunkTRNS : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;
  bool HasRGB = false;
  uint16_t Red = 0, Green = 0, Blue = 0;
};

class TChunkTEXT : public TChunk {
public:
  using TChunk::TChunk;
  void Load() override;
  void SavePrepare() override;
  std::string Keyword, Text;
};

// Chunk types known to the decoder and the class that reads each.
using TChunkFactory = std::unique_ptr<TChunk> (*)(TPNGImage& owner, uint32_t type);

class TChunkClasses {
public:
  static TChunkClasses& Instance();
  int Count() const { return static_cast<int>(items_.size()); }
  uint32_t ItemType(int index) const;  // "chunk class index" error outside
  TChunkFactory Item(int index) const;
  TChunkFactory Find(uint32_t type) const;  // nullptr for an unknown type
  void Add(uint32_t type, TChunkFactory factory);

private:
  TChunkClasses();
  std::vector<std::pair<uint32_t, TChunkFactory>> items_;
};

// An image's chunks in file order; owns them.
class TChunkList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TChunk& Item(int index) const;  // "chunk index" error outside
  TChunk* Find(uint32_t type) const;
  int IndexOf(const TChunk& chunk) const;  // -1 when not in the list
  TChunk& Add(std::unique_ptr<TChunk> chunk);
  TChunk& Insert(int index, std::unique_ptr<TChunk> chunk);
  void Remove(const TChunk& chunk);  // "not inside the chunk list" when foreign
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TChunk>> items_;
};

// Row filters the encoder may choose from (a set).
enum : uint8_t {
  pfNone = 1, pfSub = 2, pfUp = 4, pfAverage = 8, pfPaeth = 16,
  pfAllFilters = 31
};

class TPNGImage {
public:
  TPNGImage() = default;
  TPNGImage(const TPNGImage&) = delete;
  TPNGImage& operator=(const TPNGImage&) = delete;

  static const std::string& FileExtension();  // "PNG"
  static const std::string& Description();    // "Portable Network Graphics"

  // Reads a whole PNG file; any fault raises EPNGImageException.
  void LoadFromStream(std::string_view data);
  void LoadFromFile(const std::string& path);
  // Appends the image as a PNG file.
  void SaveToStream(std::string& out);
  void SaveToFile(const std::string& path);

  // Takes a bitmap to save (the chunks of a loaded file are dropped).
  void Assign(const TDIBImage& bitmap);

  TDIBImage& Bitmap() { return bitmap_; }
  const TDIBImage& Bitmap() const { return bitmap_; }
  TChunkList& Chunks() { return chunks_; }
  const TChunkList& Chunks() const { return chunks_; }

  // The loaded file's colour type (0 before anything was loaded).
  uint8_t ColorType() const;
  // For colour type 2 with a tRNS chunk its colour, without one clNone; other
  // colour types raise the "not RGB" error.
  TColor GetTransparentColor() const;

  // Saving: Adam7 interlacing, and the filters a row may be given.
  bool Interlaced = false;
  uint8_t Filters = pfAllFilters;

  // "Drawing..." and the percentage of rows decoded, after every row.
  std::function<void(const std::string& text, int percent)> OnProgress;

  // The chunk classes' view of the image.
  TChunkIHDR* Header() const;
  TChunkGAMA* GammaChunk() const;  // only a usable (non-zero) one
  void Progress(int percent);

private:
  TDIBImage bitmap_;
  TChunkList chunks_;
};

}  // namespace sievra
