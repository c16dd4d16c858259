// The GIF decoder: a GIF87a or GIF89a file is read into its colour tables and
// images (one byte per pixel), and all frames are laid side by side in one
// 24-bit strip, each frame the composite of those before it, with a 1-bit
// mask when any frame is transparent. Portable.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/DIBImage.h"
#include "rtl/Exceptions.h"

namespace sievra {

// Every failure of the GIF decoder: "TGif: " and the text of its code.
class EInvalidGraphicOperation : public Exception {
public:
  using Exception::Exception;
};

// The decoder's error codes (their texts are sGif0 .. sGif24).
enum TGifError : int {
  geNone = 0, geSignature = 1, geNoColorTable = 2, geUnknownGraphicsExtension = 3,
  geUnknownOperation = 4, geExtensionBlockSize = 5, geSpecial = 6, geExtensionTerminator = 7,
  geIntegerSize = 8, geNoTerminator = 9, geExtensionOrder = 10, geImageIndex = 11,
  geLZWCodeSize = 12, geLZWData = 13, geLZWOverflow = 14, geRange = 15, geNilPointer = 16,
  geColorTableSize = 17, geNoImage = 18, geBitmapImage = 19, geColorTableIndex = 20,
  geInterlacePass = 21, geBitmap = 22, geTooManyColors = 23, geEndOfFile = 24
};

// The text of a code (the special code 6 gives its placeholder text).
std::string GifErrorText(int code);
// The last error raised in this process, code and text.
extern int GifLastErrorCode;
extern std::string GifLastErrorText;
// Raises "TGif: " + the code's text (or, for code 6, the message given).
[[noreturn]] void GifError(int code, const std::string& special = {});

// A colour table: 256 packed colours (red in the low byte, blue in bits
// 16-23), entries past the file's count zero (black).
struct TGifColorTable {
  int Count = 0;
  std::array<uint32_t, 256> Colors{};
};

// An extension block as read: its label and, for graphic control, its fields.
struct TGifExtension {
  uint8_t Label = 0;
  uint8_t Disposal = 0;        // graphic control: bits 4-2
  bool UserInput = false;      // graphic control: bit 1
  bool HasTransparent = false; // graphic control: bit 0
  uint16_t Delay = 0;          // graphic control, hundredths of a second
  uint8_t TransparentIndex = 0;
  std::string Data;            // comment, plain-text and application sub-blocks
};

struct TGifImageDescriptor {
  int Index = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool LocalTable = false, Interlaced = false, Sorted = false;
  int TableSize = 0;    // entries of the local table (0 without)
  int TableIndex = -1;  // colour table used
  int CodeSize = 0;     // LZW minimum code size
  std::vector<TGifExtension> Extensions;
  std::vector<uint8_t> Pixels;  // Width x Height, row by row
};

struct TGifScreenDescriptor {
  int Width = 0, Height = 0;
  bool GlobalTable = false;
  int ColorResolution = 0;
  bool Sorted = false;
  int TableSize = 0;
  int Background = 0;
  int AspectRatio = 0;
  int GlobalTableIndex = -1;
};

// LZW-decodes one image's data into pixels (width x height, row by row),
// interlaced or not; stops at the end code, at the end of the data or once
// the last row is written. Raises error 12 or 13. Exposed for tests.
void GifDecodeLZW(std::string_view data, int minimumCodeSize, int width, int height, bool interlaced,
                  uint8_t* pixels);

class TGif {
public:
  // Reads the whole file; at least one image is needed (error 18).
  void LoadFromStream(std::string_view data);
  void Clear();

  const std::string& Header() const { return header_; }
  const TGifScreenDescriptor& Screen() const { return screen_; }
  int ScreenWidth() const { return screen_.Width; }
  int ScreenHeight() const { return screen_.Height; }
  int ImageCount() const { return static_cast<int>(images_.size()); }
  const TGifImageDescriptor& Image(int index) const;  // error 15 outside
  int ImageLeft(int index) const { return Image(index).Left; }
  int ImageTop(int index) const { return Image(index).Top; }
  int ImageWidth(int index) const { return Image(index).Width; }
  int ImageHeight(int index) const { return Image(index).Height; }
  int ImageDisposal(int index) const;          // 0-7 as given; 0 without graphic control
  int ImageDelay(int index) const;             // hundredths, at least 1
  int ImageTransparentIndex(int index) const;  // -1 without transparency
  bool IsTransparent() const;                  // any image transparent
  int LoopCount() const { return loopCount_; } // -1 without a NETSCAPE block
  const std::vector<TGifColorTable>& ColorTables() const { return tables_; }

  // The frame strip, screen width x image count wide and screen height high,
  // 24 bits per pixel; the mask (1 bit, 1 for a transparent pixel) only when
  // an image is transparent. A 0-sized screen is error 19; a strip over
  // MaxImagePixels is error 15.
  TDIBImage GetStripBitmap(std::optional<TDIBImage>& mask) const;

private:
  const TGifExtension* GraphicControl(int index) const;

  std::string header_;
  TGifScreenDescriptor screen_;
  std::vector<TGifColorTable> tables_;
  std::vector<TGifImageDescriptor> images_;
  std::vector<TGifExtension> pending_;
  int loopCount_ = -1;
};

}  // namespace sievra
