// JPEG pictures through libjpeg, decoded to 24-bit blue-green-red rows. Grey
// pictures come out as grey 24-bit pixels; CMYK and YCCK are converted.
// Memory, scan count and size are capped for hostile mail. Portable.
#pragma once
#include <string_view>

#include "html/DIBImage.h"
#include "rtl/Exceptions.h"

namespace sievra {

// A JPEG the library cannot decode, or one over a limit: the library's own
// message (the caller shows the broken-image picture).
class EJPEGImageException : public Exception {
public:
  using Exception::Exception;
};

TDIBImage LoadJPEGImage(std::string_view data);

}  // namespace sievra
