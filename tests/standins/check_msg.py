"""Reads a ".msg" file with olefile, independently of Wine's structured
storage: whether it is a compound file, its root class and its streams with
their sizes. Writes the answer to the result file (written whole, then
renamed, so that a reader polling for it never sees half of it).

Usage: check_msg.py <msg file> <result file>
"""
import os
import sys

import olefile


def main():
    path, result = sys.argv[1], sys.argv[2]
    lines = []
    if not olefile.isOleFile(path):
        lines.append("not a compound file")
    else:
        ole = olefile.OleFileIO(path)
        lines.append("compound file")
        lines.append("class " + str(ole.root.clsid).upper())
        for entry in sorted(ole.listdir(streams=True, storages=False)):
            name = "/".join(entry)
            data = ole.openstream(entry).read()
            lines.append("stream %s %d %s" % (name, len(data), data[:64].hex()))
        ole.close()
    with open(result + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(result + ".part", result)


main()
