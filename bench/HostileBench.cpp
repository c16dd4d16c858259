// Hostile shapes of mail at 200 KB, 2 MB and 20 MB of source: the builder,
// layout at 800 pixels, one paint of the first screen and freeing the
// document, timed on the fixed-metric canvas, with the peak memory of a
// child process that runs the one shape (and a time and address-space limit,
// so that a shape gone quadratic is reported, not waited for). Beside them
// the corpus median per MB over the HTML bodies of 1 KB or more. Goals: every
// 2 MB shape under 1 s and 200 MB, a 20 MB shape under 12 times its 2 MB
// time; a shape cut at the document's memory budget passes and says so.
// Built for Windows too and run under Wine, where the goal is that every
// shape, 20 MB included, stays under 1 GB of the 32-bit process (its peak
// commit and peak working set); the child there is this program started
// again with "--child <shape> <size>".
// The times are CPU seconds of the child (wall time on a shared machine says
// more about the neighbours than about the shape), wall seconds under Wine. Plain program: prints its
// figures. SIEVRA_BENCH_SHAPE=<name> runs only the
// shapes whose name starts so (and no corpus).
// Given HTML files or folders (their *.htm and *.html files) as arguments,
// it measures those instead, each once in a child of its own, with the same
// figures. Beside the shapes it reports up to which size ordinary paragraphs
// are shown whole (not cut at the document's memory budget).
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "bench/BenchText.h"
#include "core/MIME.h"
#include "html/HtmlLimits.h"
#include "html/Htmlsbs1.h"
#include "html/Readhtml.h"
#include "rtl/SysUtils.h"
#include "tests/html/support/FixedCanvas.h"
#include "tests/html/support/TestCodePages.h"

namespace sievra {
namespace {

// CPU time of this process; under Wine, whose process times move in steps of
// 10 ms or more (too coarse for a corpus body), the wall clock.
struct TCpuClock {
  using time_point = double;
  static double now() {
#if defined(_WIN32)
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
  }
};
using clock_type = TCpuClock;

struct TFigures {
  double Build = 0, Layout = 0, Paint = 0, Free = 0;  // seconds
  double PeakMB = 0;
  bool Cut = false;  // the builder stopped at the document's budget
};

double Since(clock_type::time_point t0) { return std::max(0.0, clock_type::now() - t0); }

#if defined(_WIN32)
// The larger of the peak commit and the peak working set of this process in
// MB: what the 32-bit address space has to hold.
double PeakMB() {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m)) return 0;
  return double(std::max(m.PeakPagefileUsage, m.PeakWorkingSetSize)) / 1048576;
}
#else
// The peak resident set of this process in MB.
double PeakMB() {
  std::string status;
  if (!ReadFileBytes("/proc/self/status", status)) return 0;
  const size_t p = status.find("VmHWM:");
  return p == std::string::npos ? 0 : std::atof(status.c_str() + p + 6) / 1024;
}
#endif

// The builder over a fresh document with the viewer's default styles; a
// parse error ends the build, as in the viewer.
std::unique_ptr<TSectionList> Build(const std::string& source, ICodePageConverter& cp) {
  auto root = std::make_unique<TSectionList>();
  root->CodePages = &cp;
  root->CodePage = 1252;
  TStyleList styles;
  styles.SetScreenFonts({"Arial", "Times New Roman", "Courier New"});
  styles.Initialize("Times New Roman", "Courier New", 12, 0, 0xFF0000, 0x800080, 0x0000FF, true, 0, 10, 10);
  THtmlParseEvents events;
  THtmlParseResult result;
  try {
    ParseHtmlDocument(source, *root, styles, events, result);
  } catch (const EParseError&) {
  }
  return root;
}

// Builds, lays out at 800 pixels, paints the first screen and frees one
// document.
TFigures RunOnce(const std::string& source, ICodePageConverter& cp) {
  TFigures f;
  auto t0 = clock_type::now();
  auto root = Build(source, cp);
  f.Build = Since(t0);
  f.Cut = root->OverBudget();
  testing::TFixedCanvas canvas;
  canvas.Recording = false;
  int32_t maxWidth = 0;
  t0 = clock_type::now();
  try {
    root->DoLayoutDocument(canvas, 800, 600, maxWidth);
  } catch (const EProcessError&) {
  }
  f.Layout = Since(t0);
  t0 = clock_type::now();
  root->SetYOffset(0);
  root->PaintDocument(canvas, TRect{0, 0, 800, 600});
  f.Paint = Since(t0);
  f.PeakMB = PeakMB();
  t0 = clock_type::now();
  root.reset();
  f.Free = Since(t0);
  return f;
}

#if defined(_WIN32)
// Runs shape `shape` at size `size` in this program started again with
// "--child", which writes its figures to its standard output; false when it
// did not finish (killed, out of its address space or crashed).
bool RunChild(const std::string& childArgs, const std::function<TFigures()>&, double limitSeconds, TFigures& out,
              std::string& why) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    why = "no pipe";
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = "\"" + std::string(self) + "\" " + childArgs;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    why = "could not start the child";
    return false;
  }
  bool ok = false;
  DWORD got = 0;
  if (WaitForSingleObject(pi.hProcess, DWORD(limitSeconds * 1000)) != WAIT_OBJECT_0) {
    why = "not done in " + std::to_string(int(limitSeconds)) + " s";
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  } else if (!ReadFile(readEnd, &out, sizeof out, &got, nullptr) || got != sizeof out) {
    why = "failed (out of the 32-bit address space or crashed)";
  } else {
    ok = true;
  }
  CloseHandle(readEnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ok;
}
#else
// Runs job in a child process with a time limit and an address-space limit;
// false when it did not finish (killed, out of memory or crashed).
bool RunChild(const std::string&, const std::function<TFigures()>& job, double limitSeconds, TFigures& out,
              std::string& why) {
  int fds[2];
  if (pipe(fds) != 0) {
    why = "no pipe";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = rlim_t(3) << 30;
    setrlimit(RLIMIT_AS, &lim);
    const TFigures f = job();
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  bool ok = false;
  if (poll(&p, 1, int(limitSeconds * 1000)) <= 0) {
    why = "not done in " + std::to_string(int(limitSeconds)) + " s";
    kill(pid, SIGKILL);
  } else if (read(fds[0], &out, sizeof out) != sizeof out) {
    why = "failed (out of its 3 GB address space or crashed)";
  } else {
    ok = true;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return ok;
}
#endif

std::vector<std::string> CorpusBodies() { return bench::CorpusHtmlBodies(1024); }

// Repeats unit until the text reaches bytes.
std::string Repeat(std::string head, const std::string& unit, size_t bytes) {
  head.reserve(bytes + unit.size());
  while (head.size() < bytes) head += unit;
  return head;
}

// Ordinary mail: paragraphs of forty characters, one a line.
std::string OrdinaryParagraphs(size_t bytes) {
  return Repeat("<html><body>", "<p>Forty characters of an ordinary text.\n", bytes);
}

// Only the builder: whether the document was cut at its budget.
TFigures BuildOnly(const std::string& source, ICodePageConverter& cp) {
  TFigures f;
  const auto t0 = clock_type::now();
  auto root = Build(source, cp);
  f.Build = Since(t0);
  f.Cut = root->OverBudget();
  f.PeakMB = PeakMB();
  return f;
}

struct TShape {
  const char* Name;
  std::function<std::string(size_t)> Make;
};

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"floats", [](size_t n) { return Repeat("<html><body>", "<img align=left width=600 height=1>", n); }},
      {"inline images", [](size_t n) { return Repeat("<html><body>", "<img>", n); }},
      {"hidden inputs", [](size_t n) { return Repeat("<html><body><form>", "<input type=hidden>", n); }},
      {"zero-width images", [](size_t n) { return Repeat("<html><body>", "<img width=0 height=1>", n); }},
      {"descendant rules",
       [](size_t n) {
         // An eighth of the source is rules of 64 selectors that match every
         // paragraph; the rest is paragraphs inside the element they name.
         std::string rule;
         for (int i = 0; i < 64; ++i) rule += (i ? ",x p" : "x p");
         rule += "{color:red}\n";
         std::string d = Repeat("<html><head><style>", rule, n / 8) + "</style></head><body><x>";
         return Repeat(std::move(d), "<p>x", n);
       }},
      {"distinct descendant rules",
       [](size_t n) {
         // Rules that all match every paragraph, each selector different:
         // two to four of sixteen nested elements before P.
         std::string d = "<html><head><style>";
         for (int i = 0; i < 16 && d.size() < n / 8; ++i)
           for (int j = i + 1; j < 16 && d.size() < n / 8; ++j)
             for (int k = j; k < 16 && d.size() < n / 8; ++k)
               for (int l = k; l < 16 && d.size() < n / 8; ++l) {
                 d += "x" + std::to_string(i) + " x" + std::to_string(j);
                 if (k > j) d += " x" + std::to_string(k);
                 if (l > k) d += " x" + std::to_string(l);
                 d += " p{color:red}\n";
               }
         d += "</style></head><body>";
         for (int i = 0; i < 16; ++i) d += "<x" + std::to_string(i) + ">";
         return Repeat(std::move(d), "<p>x", n);
       }},
      {"long face, many runs",
       [](size_t n) {
         std::string d = "<html><body><font face=\"" + std::string(std::min<size_t>(n / 2, 1 << 20), 'A') + "\">";
         return Repeat(std::move(d), "<b>x</b>", n);
       }},
      {"tiny paragraphs", [](size_t n) { return Repeat("<html><body>", "<p>x", n); }},
      {"floats in a cell",
       [](size_t n) { return Repeat("<html><body><table><tr><td>", "<img align=left width=600 height=1>", n); }},
      {"floats in a wide div",
       [](size_t n) {
         return Repeat("<html><body><div style=\"width:100000px\">", "<img align=left width=600 height=1>", n);
       }},
      {"floats among words", [](size_t n) { return Repeat("<html><body><p>", "<img align=left width=100 height=20>ab ", n); }},
      {"EUC-JP METAs",
       [](size_t n) {
         return Repeat("<html><body>",
                       "<meta http-equiv=content-type content=\"text/html; charset=euc-jp\"><p>\xa4\xb3\xa4\xf3 text ", n);
       }},
      {"1000 METAs, then a body",
       [](size_t n) {
         std::string d = "<html><head>";
         for (int i = 0; i < 1000; ++i) d += "<meta http-equiv=content-type content=\"text/html; charset=euc-jp\">";
         return Repeat(std::move(d) + "</head><body>", "<p>\xa4\xb3\xa4\xf3 forty characters of ordinary text.\n", n);
       }},
      {"charsets back and forth",
       [](size_t n) {
         return Repeat("<html><body>", "<meta http-equiv=content-type content=\"text/html; charset=euc-jp\">\xa4\xb3 x "
                                         "<meta http-equiv=content-type content=\"text/html; charset=utf-8\">\xc3\xa9 y ", n);
       }},
      {"ordinary paragraphs",
       [](size_t n) { return Repeat("<html><body>", "<p>Forty characters of an ordinary text.\n", n); }},
      {"tables 10 deep",
       [](size_t n) {
         std::string unit;
         for (int i = 0; i < 10; ++i) unit += "<table><tr><td>";
         unit += "x";
         for (int i = 0; i < 10; ++i) unit += "</td></tr></table>";
         return Repeat("<html><body>", unit, n);
       }},
  };
  return shapes;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const size_t kSizes[] = {200 << 10, 2 << 20, 20 << 20};
const char* const kSizeNames[] = {"200 KB", "2 MB", "20 MB"};

}  // namespace
}  // namespace sievra

int main(int argc, char** argv) {
  using namespace sievra;
  testing::TTestCodePages cp;
#if defined(_WIN32)
  // The child: one shape at one size, one file, or ordinary paragraphs of a
  // size (bytes), its figures to the parent's pipe.
  if (argc >= 3 && argv[1][0] == '-' && argv[1][1] == '-') {
    const std::string kind = argv[1];
    TFigures f;
    if (kind == "--child" && argc == 4) {
      const size_t shape = std::strtoul(argv[2], nullptr, 10);
      const int size = std::atoi(argv[3]);
      if (shape >= Shapes().size() || size < 0 || size > 2) return 2;
      f = RunOnce(Shapes()[shape].Make(kSizes[size]), cp);
    } else if (kind == "--file") {
      std::string source;
      if (!ReadFileBytes(argv[2], source)) return 2;
      f = RunOnce(source, cp);
    } else if (kind == "--paragraphs") {
      f = BuildOnly(OrdinaryParagraphs(std::strtoull(argv[2], nullptr, 10)), cp);
    } else {
      return 2;
    }
    DWORD wrote = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &f, sizeof f, &wrote, nullptr) && wrote == sizeof f ? 0 : 1;
  }
  const bool wine = true;
#else
  const bool wine = false;
#endif
  const double kLimit = 60;  // seconds for one shape and size
  if (argc > 1) {
    // Files and folders given: those are measured.
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (DirectoryExists(arg)) {
        for (const char* mask : {"*.htm", "*.html"})
          for (const std::string& name : ListFiles(arg, mask)) files.push_back(JoinPath(arg, name));
      } else {
        files.push_back(arg);
      }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::printf("%-40s %9s %8s %8s %8s %8s %8s %8s\n", "file", "KB", "build s", "layout s", "paint s", "free s",
                "total s", "peak MB");
    for (const std::string& path : files) {
      std::string source;
      if (!ReadFileBytes(path, source)) {
        std::printf("%-40s not readable\n", path.c_str());
        continue;
      }
      TFigures f;
      std::string why;
      if (!RunChild("--file \"" + path + "\"", [&] { return RunOnce(source, cp); }, kLimit, f, why)) {
        std::printf("%-40s %9.0f %s\n", path.c_str(), double(source.size()) / 1024, why.c_str());
        continue;
      }
      std::printf("%-40s %9.0f %8.3f %8.3f %8.3f %8.3f %8.3f %8.0f  %s\n", path.c_str(), double(source.size()) / 1024,
                  f.Build, f.Layout, f.Paint, f.Free, f.Build + f.Layout + f.Paint + f.Free, f.PeakMB,
                  f.Cut ? "cut at the memory budget" : "");
      std::fflush(stdout);
    }
    return 0;
  }
  const char* onlyShape = std::getenv("SIEVRA_BENCH_SHAPE");

  double corpusPerMB = 0;
  if (!onlyShape) {
    std::vector<double> perMB;
    int cut = 0;
    for (const auto& body : CorpusBodies()) {
      // The fastest of three runs of each body.
      double best = 1e30;
      for (int i = 0; i < 3; ++i) {
        const TFigures f = RunOnce(body, cp);
        best = std::min(best, f.Build + f.Layout + f.Paint + f.Free);
        cut += i == 0 && f.Cut;
      }
      perMB.push_back(best / (double(body.size()) / 1048576));
    }
    corpusPerMB = Median(perMB);
    std::printf("corpus: %zu HTML bodies of 1 KB or more; median %.3f s per MB (build, layout, paint, free); "
                "%d cut at the memory budget\n",
                perMB.size(), corpusPerMB, cut);
  }
  std::printf("document memory budget: %lld MB\n", static_cast<long long>(MaxDocumentBytes >> 20));
  if (wine) std::printf("goal under Wine: every shape under 1 GB of the 32-bit process (peak commit or working set)\n");
  std::printf("%-26s %7s %8s %8s %8s %8s %8s %8s %9s  %s\n", "shape", "size", "build s", "layout s", "paint s",
              "free s", "total s", "peak MB", "x corpus", "");
  const size_t* sizes = kSizes;
  const char* const* sizeNames = kSizeNames;
  int misses = 0;
  for (size_t index = 0; index < Shapes().size(); ++index) {
    const TShape& shape = Shapes()[index];
    if (onlyShape && !std::string(shape.Name).starts_with(onlyShape)) continue;
    double total2MB = -1;
    for (int s = 0; s < 3; ++s) {
      TFigures f;
      std::string why;
      const bool done = RunChild("--child " + std::to_string(index) + " " + std::to_string(s),
                                 [&] { return RunOnce(shape.Make(sizes[s]), cp); }, kLimit, f, why);
      if (!done) {
        std::printf("%-26s %7s %s  MISSES THE GOAL\n", shape.Name, sizeNames[s], why.c_str());
        if (s >= 1 || wine) ++misses;
        std::fflush(stdout);
        continue;
      }
      const double total = f.Build + f.Layout + f.Paint + f.Free;
      const double perMB = total / (double(sizes[s]) / 1048576);
      std::string verdict;
      if (wine) {
        const bool ok = f.PeakMB < 1024;
        verdict = ok ? "goal met (under 1 GB)" : "MISSES THE GOAL (1 GB of the 32-bit process)";
        misses += !ok;
      } else if (s == 1) {
        total2MB = total;
        const bool ok = total < 1.0 && f.PeakMB < 200;
        verdict = ok ? "goal met (under 1 s and 200 MB)" : "MISSES THE GOAL (1 s, 200 MB)";
        misses += !ok;
      } else if (s == 2) {
        const bool ok = total2MB >= 0 && total < 12 * std::max(total2MB, 0.01);
        verdict = ok ? "goal met (under 12 x the 2 MB time)" : "MISSES THE GOAL (12 x the 2 MB time)";
        misses += !ok;
      }
      if (f.Cut) verdict += verdict.empty() ? "cut at the memory budget" : "; cut at the memory budget";
      std::printf("%-26s %7s %8.3f %8.3f %8.3f %8.3f %8.3f %8.0f %9.1f  %s\n", shape.Name, sizeNames[s], f.Build,
                  f.Layout, f.Paint, f.Free, total, f.PeakMB, corpusPerMB > 0 ? perMB / corpusPerMB : 0.0,
                  verdict.c_str());
      std::fflush(stdout);
    }
  }
  if (!onlyShape || std::string("ordinary paragraphs").starts_with(onlyShape)) {
    // The largest source of ordinary paragraphs shown whole, to a quarter MB.
    auto cut = [&](size_t bytes, bool& known) {
      TFigures f;
      std::string why;
      known = RunChild("--paragraphs " + std::to_string(bytes), [&] { return BuildOnly(OrdinaryParagraphs(bytes), cp); },
                       kLimit, f, why);
      return f.Cut;
    };
    const size_t quarter = size_t(1) << 18;
    size_t whole = 0, over = 0;
    bool known = true;
    for (size_t mb = 1; mb <= 64 && known; mb *= 2) {
      if (cut(mb << 20, known)) {
        over = mb << 20;
        break;
      }
      whole = mb << 20;
    }
    while (known && over && over - whole > quarter) {
      const size_t mid = (whole + over) / 2 / quarter * quarter;
      (cut(mid, known) ? over : whole) = mid;
    }
    if (!known) std::printf("ordinary paragraphs: a child failed\n");
    else if (!over) std::printf("ordinary paragraphs: shown whole up to %.2f MB (none tried was cut)\n", double(whole) / 1048576);
    else std::printf("ordinary paragraphs: shown whole up to %.2f MB, cut at %.2f MB\n", double(whole) / 1048576,
                     double(over) / 1048576);
  }
  std::printf("%s\n", misses ? "some shapes miss their goal" : "every shape meets its goal");
  return 0;
}
