"""Reads a PostScript print job with Ghostscript for a test under Wine.

  ps_pages.py <job.ps> <out prefix> [<png prefix> [<dpi>]]

Writes the text of each page to <out prefix>-<n>.txt (Ghostscript's text
extraction, one file per page, from 1), renders each page as
<png prefix>-<n>.png when a PNG prefix is given, and last writes
<out prefix>.done holding "pages N" or "error <reason>". A Windows program
cannot wait for a Unix process it starts under Wine, so it waits for the
.done file, which appears whole (written aside and renamed)."""
import glob
import os
import subprocess
import sys

GS = "/usr/bin/gs"


def run(args):
    r = subprocess.run([GS, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"] + args,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("gs ended with %d: %s" % (r.returncode, r.stdout.decode("latin-1")[-400:]))


def main():
    ps, out = sys.argv[1], sys.argv[2]
    png = sys.argv[3] if len(sys.argv) > 3 else ""
    dpi = sys.argv[4] if len(sys.argv) > 4 else "60"
    try:
        if not os.path.isfile(GS):
            raise RuntimeError("ghostscript is not installed")
        for old in glob.glob(out + "-*.txt"):
            os.remove(old)
        run(["-sDEVICE=txtwrite", "-sOutputFile=" + out + "-%d.txt", ps])
        pages = len(glob.glob(out + "-*.txt"))
        if png:
            run(["-sDEVICE=png16m", "-r" + dpi, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                 "-sOutputFile=" + png + "-%d.png", ps])
        result = "pages %d\n" % pages
    except Exception as e:  # the test reports whatever went wrong
        result = "error %s\n" % str(e).replace("\n", " ")
    with open(out + ".done.tmp", "w") as f:
        f.write(result)
    os.rename(out + ".done.tmp", out + ".done")


if __name__ == "__main__":
    main()
