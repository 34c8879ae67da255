#!/usr/bin/env python3
"""A stand-in for quorvel-cli that replaces files the unsafe way: it makes
the backup, then empties the file in place (durably) and writes the page
into it. A power cut between the two leaves an empty file, so the power-cut
harness run with this writer must report a broken state; that is how the
harness shows it can see one.

Takes the command lines the harness gives quorvel-cli (lock, unlock,
recover; backups beside the files) and ignores the options it does not
need. A "page" is the original in hex behind a marker.
"""

import os
import sys

MARK = b"<!-- locked -->"


def write_durably(path, data, truncate_first):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        if truncate_first:
            os.ftruncate(fd, 0)
            os.fsync(fd)
        os.pwrite(fd, data, 0)
        os.ftruncate(fd, len(data))
        os.fsync(fd)
    finally:
        os.close(fd)


def files_of(args):
    """The .htm/.html files of folder arguments (with their sub-folders) and
    the files named."""
    found = []
    skip_value = {"--settings", "-u", "--iterations", "--threads", "--backup-dir"}
    i = 0
    while i < len(args):
        arg = args[i]
        i += 1
        if arg in skip_value:
            i += 1
            continue
        if arg.startswith("-"):
            continue
        if os.path.isdir(arg):
            for folder, dirs, names in os.walk(arg):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith((".htm", ".html")):
                        found.append(os.path.join(folder, name))
        else:
            found.append(arg)
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    command, args = sys.argv[1], sys.argv[2:]
    for path in files_of(args):
        if command == "lock":
            if path.endswith(".txt"):
                write_durably(path + ".htm", MARK + read(path).hex().encode(), truncate_first=True)
            elif not read(path).startswith(MARK):
                original = read(path)
                write_durably(path + ".bak", original, truncate_first=False)
                write_durably(path, MARK + original.hex().encode(), truncate_first=True)
            print("%s: locked" % path)
        elif command == "unlock":
            if os.path.exists(path + ".bak"):
                write_durably(path, read(path + ".bak"), truncate_first=True)
                os.unlink(path + ".bak")
                print("%s: restored" % path)
        elif command == "recover":
            data = read(path)
            if data.startswith(MARK):
                target = path[:-len(".htm")] if path.endswith(".txt.htm") else path
                write_durably(target, bytes.fromhex(data[len(MARK):].decode()), truncate_first=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
