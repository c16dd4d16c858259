/*
 * Stands in for the print spooler by making every printer context an enhanced-metafile recording
 * context and logging each spooler call in order. StartDoc opens a job on a context, StartPage and
 * EndPage write marker comments carrying the job's index into the recording, and EndDoc or
 * AbortDoc only flag the job. Nothing is read until DeleteContext closes the metafile: ReadRecord
 * then walks every record, opening a page at each START marker and closing it at the next marker,
 * and files texts, fonts, clips, blits and record numbers under that page. Play later replays one
 * page by skipping the other pages' drawing records while still playing every state record.
 */
#include "tests/standins/MetafilePrinter.h"

#include <algorithm>
#include <cstring>

#include "html/PNGImage.h"
#include "tests/html/GdiSurface.h"

namespace sievra::testing {

namespace {

// The prefix that tells the printer's own GDI comments from any other comment record; MarkOf
// strips it, so "SVPG START 2" reads back as "START 2".
constexpr char kMark[] = "SVPG ";

// Records that put something on the page; everything else (selections,
// mapping, clip, saved states) is state that every page's playing needs.
bool Draws(DWORD type) {
  switch (type) {
    case EMR_EXTTEXTOUTW: case EMR_EXTTEXTOUTA: case EMR_POLYTEXTOUTW: case EMR_POLYTEXTOUTA:
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE:
    case EMR_MASKBLT: case EMR_PLGBLT: case EMR_TRANSPARENTBLT: case EMR_ALPHABLEND:
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ELLIPSE: case EMR_POLYGON: case EMR_POLYGON16:
    case EMR_POLYLINE: case EMR_POLYLINE16: case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYLINE16: case EMR_LINETO: case EMR_POLYLINETO: case EMR_POLYLINETO16:
    case EMR_POLYBEZIER: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16:
    case EMR_FILLRGN: case EMR_PAINTRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_FILLPATH:
    case EMR_STROKEPATH: case EMR_STROKEANDFILLPATH: case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE:
    case EMR_SETPIXELV: case EMR_GRADIENTFILL: case EMR_ANGLEARC:
      return true;
    // Any record type not listed counts as state and is replayed for every page, so a drawing type
    // missing from this list would show on every page.
    default:
      return false;
  }
}

// Asks for the UTF-8 size first, then converts into a string of exactly that size; a count of zero
// or less gives an empty string.
std::string Utf8(const wchar_t* w, int n) {
  if (n <= 0) return {};
  const int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(std::max(0, len)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  return s;
}

// A marker comment's text, or empty.
std::string MarkOf(const ENHMETARECORD* r) {
  if (r->iType != EMR_GDICOMMENT) return {};
  const auto* c = reinterpret_cast<const EMRGDICOMMENT*>(r);
  const std::string data(reinterpret_cast<const char*>(c->Data), c->cbData);
  // The mark must stand at offset 0, so a comment that only contains it further in is not a
  // marker.
  return data.rfind(kMark, 0) == 0 ? data.substr(sizeof kMark - 1) : std::string();
}

}  // namespace

TMetafilePrinter::TMetafilePrinter() = default;

// Deleting each remaining context closes its metafile and reads its jobs back; then every kept
// metafile is freed, so a TJob's Metafile is usable only while the printer lives.
TMetafilePrinter::~TMetafilePrinter() {
  while (!contexts_.empty()) DeleteContext(contexts_.back().dc);
  for (HENHMETAFILE m : metafiles_) DeleteEnhMetaFile(m);
}

TMetafilePrinter::TContext* TMetafilePrinter::Find(HDC dc) {
  for (auto& c : contexts_)
    if (c.dc == dc) return &c;
  return nullptr;
}

bool TMetafilePrinter::SetupDialog(HWND) {
  ++SetupCalls;
  // No dialog is shown; the scripted answer stands for the user's choice.
  Calls.push_back("SetupDialog");
  return SetupAnswer;
}

HDC TMetafilePrinter::CreateContext(bool deviceContext) {
  Calls.push_back(deviceContext ? "CreateDC" : "CreateIC");
  // The call is still logged when Usable is false, so tests can see the attempt that failed.
  if (!Usable) return nullptr;
  HDC screen = GetDC(nullptr);
  // The frame covers the printable area in the screen's device units, so
  // the metafile's device coordinates are the printer's pixels.
  const int mmW = GetDeviceCaps(screen, HORZSIZE), pxW = GetDeviceCaps(screen, HORZRES);
  const int mmH = GetDeviceCaps(screen, VERTSIZE), pxH = GetDeviceCaps(screen, VERTRES);
  // Converts printer pixels to hundredths of a millimetre at the screen's density; with a screen
  // of 1920 px over 508 mm, a width of 4960 gives 4960 * 50800 / 1920 = 131233.
  const RECT frame{0, 0, MulDiv(PageWidth, mmW * 100, pxW), MulDiv(PageHeight, mmH * 100, pxH)};
  // The description is two NUL-separated strings; the literal's own terminator supplies the second
  // NUL that ends the list.
  HDC dc = CreateEnhMetaFileA(screen, nullptr, &frame, "Sievra\0print\0");
  ReleaseDC(nullptr, screen);
  // A new context has no open job (-1); a failed metafile context is returned as null and not
  // tracked.
  if (dc) contexts_.push_back(TContext{dc, {}, -1, nullptr});
  return dc;
}

void TMetafilePrinter::DeleteContext(HDC dc) {
  Calls.push_back("DeleteDC");
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [dc](const TContext& c) { return c.dc == dc; });
  if (it == contexts_.end()) return;
  // The job list is copied before erase, which invalidates the iterator.
  const std::vector<size_t> jobs = it->jobs;
  contexts_.erase(it);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (!emf) return;
  // A context that never started a document has nothing to read, so its metafile is freed at once.
  if (jobs.empty()) {
    DeleteEnhMetaFile(emf);
    return;
  }
  metafiles_.push_back(emf);
  // All jobs of one context share this metafile, which is why it is kept in metafiles_ rather than
  // owned by a job.
  for (size_t j : jobs) Jobs[j].Metafile = emf;
  ReadBack(emf, jobs);
}

// Page geometry comes from the public fields so the code under test sees the printer's page; every
// other index falls through to the metafile context.
int TMetafilePrinter::DeviceCaps(HDC dc, int index) {
  switch (index) {
    case LOGPIXELSX: case LOGPIXELSY: return Dpi;
    case HORZRES: return PageWidth;
    case VERTRES: return PageHeight;
    case PHYSICALWIDTH: return PhysicalWidth;
    case PHYSICALHEIGHT: return PhysicalHeight;
    case PHYSICALOFFSETX: return OffsetX;
    case PHYSICALOFFSETY: return OffsetY;
    default: return GetDeviceCaps(dc, index);
  }
}

void TMetafilePrinter::Mark(HDC dc, const std::string& what) {
  const std::string data = kMark + what;
  GdiComment(dc, UINT(data.size()), reinterpret_cast<const BYTE*>(data.data()));
}

int TMetafilePrinter::StartDoc(HDC dc, const std::string& title, ABORTPROC abortProc) {
  Calls.push_back("StartDoc " + title);
  TContext* c = Find(dc);
  // A context holds one open job at a time; a second StartDoc before EndDoc or AbortDoc fails.
  if (!c || c->job >= 0) return SP_ERROR;
  Jobs.push_back(TJob{title, {}, false, false, nullptr});
  c->job = int(Jobs.size() - 1);
  c->jobs.push_back(Jobs.size() - 1);
  c->abort = abortProc;
  // Returns the job index plus one, so the first job gives 1 and a success is never zero.
  return c->job + 1;
}

int TMetafilePrinter::StartPage(HDC dc) {
  Calls.push_back("StartPage");
  TContext* c = Find(dc);
  if (!c || c->job < 0) return SP_ERROR;
  // The job index in the marker lets ReadBack file the page under the right job when several jobs
  // share one metafile.
  Mark(dc, "START " + std::to_string(c->job));
  return 1;
}

int TMetafilePrinter::EndPage(HDC dc) {
  Calls.push_back("EndPage");
  TContext* c = Find(dc);
  if (!c || c->job < 0) return SP_ERROR;
  Mark(dc, "END " + std::to_string(c->job));
  // The spooler asks whether to go on after each page.
  if (c->abort && !c->abort(dc, 0)) return SP_APPABORT;
  return 1;
}

int TMetafilePrinter::EndDoc(HDC dc) {
  Calls.push_back("EndDoc");
  TContext* c = Find(dc);
  if (!c || c->job < 0) return SP_ERROR;
  // Only flags the job; its pages are read when the context is deleted.
  Jobs[size_t(c->job)].Ended = true;
  c->job = -1;
  return 1;
}

int TMetafilePrinter::AbortDoc(HDC dc) {
  Calls.push_back("AbortDoc");
  TContext* c = Find(dc);
  if (!c || c->job < 0) return SP_ERROR;
  Jobs[size_t(c->job)].Aborted = true;
  c->job = -1;
  return 1;
}

namespace {

// The mapping as the records set it, with the states saved.
struct TMapping {
  POINTL wo{0, 0}, vo{0, 0};
  // Starts as the identity mapping: origins at zero and 1:1 extents.
  SIZEL we{1, 1}, ve{1, 1};
};

struct TReadState {
  std::vector<TMetafilePrinter::TJob>* jobs;
  int pageWidth = 0;
  // A stack of mappings that starts with one entry, pushed by SaveDC and popped by RestoreDC.
  std::vector<TMapping> maps{TMapping{}};
  // Points into a job's Pages; reassigned right after each emplace_back, which may move the
  // vector.
  TMetafilePrinter::TPage* page = nullptr;
  int index = 0;
};

int CALLBACK ReadRecord(HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM data) {
  auto& st = *reinterpret_cast<TReadState*>(data);
  // Records are numbered in enumeration order, counted the same way PlayRecord counts, so stored
  // numbers pick the same records on replay.
  const int n = st.index++;
  switch (r->iType) {
    case EMR_SETWINDOWORGEX: st.maps.back().wo = reinterpret_cast<const EMRSETWINDOWORGEX*>(r)->ptlOrigin; break;
    case EMR_SETVIEWPORTORGEX: st.maps.back().vo = reinterpret_cast<const EMRSETVIEWPORTORGEX*>(r)->ptlOrigin; break;
    case EMR_SETWINDOWEXTEX: st.maps.back().we = reinterpret_cast<const EMRSETWINDOWEXTEX*>(r)->szlExtent; break;
    case EMR_SETVIEWPORTEXTEX: st.maps.back().ve = reinterpret_cast<const EMRSETVIEWPORTEXTEX*>(r)->szlExtent; break;
    case EMR_SAVEDC: st.maps.push_back(st.maps.back()); break;
    case EMR_RESTOREDC: {
      const LONG n = reinterpret_cast<const EMRRESTOREDC*>(r)->iRelative;
      // Only a negative (relative) restore pops, and never the base entry; after two saves,
      // iRelative -1 leaves two entries.
      for (LONG i = 0; i < -n && st.maps.size() > 1; ++i) st.maps.pop_back();
      break;
    }
    default: break;
  }
  const std::string mark = MarkOf(r);
  if (!mark.empty()) {
    const size_t blank = mark.find(' ');
    const size_t job = size_t(std::stoul(mark.substr(blank + 1)));
    // A START for a known job opens a new page; END, or a START whose index is out of range, ends
    // the current page, so records between pages are filed nowhere.
    if (mark.rfind("START", 0) == 0 && job < st.jobs->size()) {
      (*st.jobs)[job].Pages.emplace_back();
      st.page = &(*st.jobs)[job].Pages.back();
    } else {
      st.page = nullptr;
    }
    // Marker records themselves never join a page.
    return 1;
  }
  if (!st.page) return 1;
  // Every record of the page is listed, state ones too; numbers only grow, so the list stays
  // sorted for PlayRecord's binary search.
  st.page->Records.push_back(n);
  switch (r->iType) {
    case EMR_EXTTEXTOUTW: {
      const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
      const auto* w = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(r) + t->emrtext.offString);
      // Text drawn beside the sheet (a page only cut, never printed) is
      // clipped away by the printer.
      const TMapping& m = st.maps.back();
      // Maps the reference x from window to device units: with window origin 0, window extent 1000
      // and viewport extent 4960, x = 500 becomes 2480; a zero window extent keeps x unmapped.
      const int64_t x = m.we.cx ? (int64_t(t->emrtext.ptlReference.x) - m.wo.x) * m.ve.cx / m.we.cx + m.vo.x
                                : t->emrtext.ptlReference.x;
      if (x >= st.pageWidth || x < -st.pageWidth) ++st.page->OffPaper;
      else st.page->Texts.push_back(Utf8(w, int(t->emrtext.nChars)));
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      const LOGFONTW& lf = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(r)->elfw.elfLogFont;
      // The face name is measured within LF_FACESIZE, since it may fill the field without a
      // terminating NUL.
      st.page->Fonts.push_back(Utf8(lf.lfFaceName, int(wcsnlen(lf.lfFaceName, LF_FACESIZE))));
      break;
    }
    case EMR_EXTTEXTOUTA: {
      const auto* t = reinterpret_cast<const EMREXTTEXTOUTA*>(r);
      st.page->Texts.emplace_back(reinterpret_cast<const char*>(r) + t->emrtext.offString, t->emrtext.nChars);
      break;
    }
    case EMR_EXTSELECTCLIPRGN: case EMR_INTERSECTCLIPRECT: case EMR_SELECTCLIPPATH: ++st.page->Clips; break;
    case EMR_BITBLT:
      // A BitBlt with no source bitmap paints with the brush alone, so it counts as a fill.
      if (reinterpret_cast<const EMRBITBLT*>(r)->cbBmiSrc == 0) ++st.page->Fills;
      else ++st.page->Blits;
      break;
    case EMR_STRETCHBLT: case EMR_STRETCHDIBITS: case EMR_MASKBLT: case EMR_SETDIBITSTODEVICE: ++st.page->Blits; break;
    case EMR_FILLRGN: case EMR_PAINTRGN: ++st.page->Fills; break;
    default: break;
  }
  return 1;
}

struct TPlayState {
  const std::vector<int>* records;
  int index = 0;
};

int CALLBACK PlayRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* r, int handles, LPARAM data) {
  auto& st = *reinterpret_cast<TPlayState*>(data);
  const int n = st.index++;
  if (r->iType == EMR_GDICOMMENT) return 1;
  // Other pages' drawing records are skipped, while state records always play so fonts, mapping
  // and clips stand as they did when the page was recorded.
  if (Draws(r->iType) && !std::binary_search(st.records->begin(), st.records->end(), n)) return 1;
  PlayEnhMetaFileRecord(dc, table, r, UINT(handles));
  return 1;
}

}  // namespace

void TMetafilePrinter::ReadBack(HENHMETAFILE emf, const std::vector<size_t>&) {
  // One pass reads every job of the metafile, since each marker names its own job; a null DC and
  // rectangle make EnumEnhMetaFile only enumerate.
  TReadState st{&Jobs, PageWidth};
  EnumEnhMetaFile(nullptr, emf, ReadRecord, &st, nullptr);
}

bool TMetafilePrinter::Play(const TJob& job, size_t page, HDC target, int shrink) const {
  // Fails for a job whose context is still open, which has no metafile yet, or for a page past the
  // end.
  if (!job.Metafile || page >= job.Pages.size()) return false;
  TPlayState st{&job.Pages[page].Records};
  // EnumEnhMetaFile scales the metafile's frame into this rectangle; shrink 4 turns 4960 x 7015
  // into 1240 x 1753.
  const RECT r{0, 0, PageWidth / shrink, PageHeight / shrink};
  return EnumEnhMetaFile(target, job.Metafile, PlayRecord, &st, &r) != 0;
}

bool TMetafilePrinter::SavePage(const TJob& job, size_t page, const std::string& path, int shrink) const {
  TMemorySurface s(PageWidth / shrink, PageHeight / shrink);
  // Unpainted areas stay white, so they count as paper.
  PatBlt(s.dc, 0, 0, s.w, s.h, WHITENESS);
  if (!Play(job, page, s.dc, shrink)) return false;
  TPNGImage png;
  png.Assign(s.Image());
  png.SaveToFile(path);
  return true;
}

double TMetafilePrinter::InkShare(const TJob& job, size_t page, int shrink) const {
  TMemorySurface s(PageWidth / shrink, PageHeight / shrink);
  PatBlt(s.dc, 0, 0, s.w, s.h, WHITENESS);
  if (!Play(job, page, s.dc, shrink)) return -1;
  // Flushes GDI's batch before the bits are read directly.
  GdiFlush();
  long ink = 0;
  for (int y = 0; y < s.h; ++y) {
    const uint8_t* row = s.bits + size_t(y) * s.Stride();
    // Reads each pixel as three bytes; any byte other than 0xFF counts the pixel as ink.
    for (int x = 0; x < s.w * 3; x += 3) ink += row[x] != 0xFF || row[x + 1] != 0xFF || row[x + 2] != 0xFF;
  }
  // A fraction from 0 to 1; -1 above means the page could not be played.
  return double(ink) / (double(s.w) * s.h);
}

}  // namespace sievra::testing
