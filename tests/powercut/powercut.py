#!/usr/bin/env python3
"""Power cuts during a lock run and an unlock run, replayed from a disk's
point of view.

A small site lives on an ext4 file system (journal on) whose block device is
a loop device over block_logger: every write the disk was asked to make and
every cache flush are logged in order. quorvel-cli locks and then unlocks
the site. Afterwards each disk state a power cut could have left is rebuilt
from the log, block by block (a disk keeps or loses whole blocks, not whole
requests): every prefix of the blocks (all of them, or in --sample mode every
flush and request boundary and a seeded sample of cuts inside requests), and
seeded random subsets of the blocks after each flush (a disk may keep any of
the blocks it was not yet asked to flush). Each state is mounted on a loop device of its
own (the journal is replayed), checked with `e2fsck -fn`, and the run's
promise is checked:

  * every file of the site is there, and is either its original bytes or a
    complete page of the run (the page the run wrote, or one that the
    engine's own recover turns back into the original);
  * every backup present is a true copy of its original, and a file that is
    a page has its backup;
  * nothing else is there but staging files a later run cleans up.

Then the run of that phase is made again on the state (lock, or unlock) and
must finish the job with the promise still true, leaving no staging file.

Exit status: 0 every state keeps the promise, 1 one does not (each broken
state is named by its place in the log and the file concerned), 77 the
machine does not let us build the disk (not root, no FUSE, no loop devices,
no ext4 mounts): the test is skipped, with the reason.
"""

import argparse
import contextlib
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
IMAGE_SIZE = 32 * 1024 * 1024
STEP_TIMEOUT = 60       # seconds for a mount, losetup, fsck or the like
RUN_TIMEOUT = 300       # seconds for one quorvel-cli run
ACCOUNT = "alice:powercut-pw"
STAGING = re.compile(r"^\..+\.[A-Za-z0-9]{10}\.quorvel-tmp$")

SITE = {
    "index.html": b"<!DOCTYPE html>\n<html><head><title>Home</title></head>\n"
                  b"<body><h1>Home</h1><p>" + b"Welcome to the site. " * 40 + b"</p></body></html>\n",
    "about.html": b"<html><head><meta charset=\"utf-8\"><title>About</title></head>"
                  b"<body><p>\xc3\x9cber uns: " + b"a small team. " * 300 + b"</p></body></html>\n",
    "news/2024.html": b"<html><body><ul>" + b"".join(b"<li>item %d</li>" % i for i in range(400)) +
                      b"</ul></body></html>\n",
    "news/empty.html": b"<html><body></body></html>\n",
    "news/index.htm": b"<html><body><a href=\"2024.html\">2024</a></body></html>\n",
    "notes.txt": b"Plain notes\nsecond line\n" * 20,
}
TEXT_FILES = ["notes.txt"]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


class Broken(Failure):
    """A state that breaks the promise."""


def log(*parts):
    print(*parts, flush=True)


STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


@contextlib.contextmanager
def held_signals():
    """A signal that stops the script waits until the step in hand is done
    and on the list of things to undo (each step has a timeout)."""
    old = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def unblock_signals():
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)


class Machine:
    """Mounts, loop devices and FUSE loggers this script made, undone on
    every way out."""

    def __init__(self):
        self.mounts = []
        self.loops = []
        self.loggers = []  # (process, mount point)

    def run(self, argv, timeout=STEP_TIMEOUT, check=True, env=None, open_files=None):
        def limit():
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, hard))

        try:
            done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                                  env=env, preexec_fn=limit if open_files else None)
        except subprocess.TimeoutExpired:
            raise Failure("timed out after %ds: %s" % (timeout, " ".join(argv)))
        except OSError as e:
            raise Failure("cannot run %s: %s" % (argv[0], e))
        out = done.stdout.decode("utf-8", "replace")
        if check and done.returncode != 0:
            raise Failure("%s exited %d:\n%s" % (" ".join(argv), done.returncode, out))
        return done.returncode, out

    def attach(self, image):
        with held_signals():
            _, out = self.run(["losetup", "--find", "--show", image])
            device = out.strip()
            self.loops.append(device)
        return device

    def detach(self, device):
        with held_signals():
            self.run(["losetup", "-d", device])
            self.loops.remove(device)

    def mount(self, device, where):
        with held_signals():
            # On the list first: a mount that times out may still happen.
            self.mounts.append(where)
            try:
                self.run(["mount", "-t", "ext4", device, where])
            except Failure:
                self.mounts.remove(where)
                subprocess.run(["umount", where], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                raise

    def unmount(self, where):
        with held_signals():
            self.run(["umount", where])
            self.mounts.remove(where)

    def start_logger(self, logger, image, log_path, where):
        with held_signals():
            process = subprocess.Popen([logger, image, log_path, where, "-f", "-o", "allow_other"],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       preexec_fn=unblock_signals)
            self.loggers.append((process, where))
        deadline = time.monotonic() + STEP_TIMEOUT
        while not os.path.exists(os.path.join(where, "disk")):
            if process.poll() is not None:
                self.loggers.remove((process, where))
                out = process.stdout.read().decode("utf-8", "replace")
                raise Skip("FUSE file system could not be mounted: %s" % out.strip())
            if time.monotonic() > deadline:
                raise Failure("FUSE file system did not appear at %s" % where)
            time.sleep(0.05)
        return process

    def stop_logger(self, process, where):
        with held_signals():
            self.run(["umount", where])
            self._wait_logger(process, where)

    def _wait_logger(self, process, where):
        try:
            process.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        self.loggers.remove((process, where))
        out = process.stdout.read().decode("utf-8", "replace")
        if process.returncode != 0:
            raise Failure("block_logger exited %d: %s" % (process.returncode, out))

    def clean_up(self):
        for where in reversed(self.mounts):
            subprocess.run(["umount", "-l", where], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.mounts = []
        for device in reversed(self.loops):
            subprocess.run(["losetup", "-d", device], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30)
        self.loops = []
        for process, where in self.loggers:
            subprocess.run(["umount", "-l", where], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.loggers = []


# ---------------------------------------------------------------- the log

def read_log(path):
    """The log as a list of ('W', offset, data), ('F',) and ('M', label)."""
    events = []
    with open(path, "rb") as f:
        blob = f.read()
    at = 0
    while at < len(blob):
        if len(blob) - at < 13:
            raise Failure("log ends inside a record header")
        kind = chr(blob[at])
        offset, length = struct.unpack_from("<QI", blob, at + 1)
        at += 13
        data = blob[at:at + length]
        if len(data) != length:
            raise Failure("log ends inside a record")
        at += length
        if kind == "W":
            events.append(("W", offset, data))
        elif kind == "F":
            events.append(("F",))
        elif kind == "M":
            events.append(("M", data.decode()))
        else:
            raise Failure("unknown log record %r" % kind)
    return events


BLOCK = 1024  # the file system's block: the unit a disk may keep or lose


class Recording:
    """The disk before the lock run (base) and what it was asked to do after:
    writes split into blocks, with where each request began and where
    flushes came."""

    def __init__(self, events):
        self.base = bytearray(IMAGE_SIZE)
        self.blocks = []        # (offset, data, phase) after the "base" mark
        self.requests = []      # block counts at which a write request began
        self.flushed_at = []    # block counts at which a flush came
        self.base_path = None
        phase = None
        for event in events:
            if event[0] == "M":
                phase = event[1]
            elif event[0] == "W":
                offset, data = event[1], event[2]
                if phase is None:
                    self.base[offset:offset + len(data)] = data
                    continue
                self.requests.append(len(self.blocks))
                at = 0
                while at < len(data):
                    size = min(len(data) - at, BLOCK - (offset + at) % BLOCK)
                    self.blocks.append((offset + at, data[at:at + size], phase))
                    at += size
            elif phase is not None:
                self.flushed_at.append(len(self.blocks))
        if phase is None:
            raise Failure("the log has no base mark")

    def phase_at(self, count):
        """The phase a power cut after `count` blocks falls in."""
        if count == 0:
            return "lock"
        phase = self.blocks[count - 1][2]
        return "unlock" if phase in ("unlock", "end") else "lock"

    def write_image(self, path, kept):
        """Writes the base with the blocks whose indexes are in `kept`, in log
        order, to `path`."""
        if self.base_path is None:
            self.base_path = path + ".base"
            with open(self.base_path, "wb") as f:
                f.write(self.base)
        shutil.copyfile(self.base_path, path)
        fd = os.open(path, os.O_WRONLY)
        try:
            for index in kept:
                offset, data, _ = self.blocks[index]
                os.pwrite(fd, data, offset)
        finally:
            os.close(fd)


def plan_states(recording, sample, prefix_budget, subsets_per_epoch, seed):
    """(name, kept block indexes, phase) of every state to check. A power cut
    may come after any block; every block written since the last flush may
    have been kept or lost, whatever their order."""
    rng = random.Random(seed)
    total = len(recording.blocks)
    flushes = sorted(set(recording.flushed_at))
    if sample:
        # Every flush and every request boundary, and a seeded sample of
        # cuts inside requests.
        prefixes = set(flushes) | set(recording.requests) | {0, total}
        others = [n for n in range(total + 1) if n not in prefixes]
        prefixes |= set(rng.sample(others, min(prefix_budget, len(others))))
    else:
        prefixes = set(range(total + 1))
    states = []
    for n in sorted(prefixes):
        states.append(("blocks 0..%d of %d" % (n, total), list(range(n)), recording.phase_at(n)))
    bounds = [0] + flushes + [total]
    epochs = [(a, b) for a, b in zip(bounds, bounds[1:]) if b - a >= 2]
    if sample:
        epochs = rng.sample(epochs, min(len(epochs), max(1, prefix_budget // 2)))
    for start, end in sorted(epochs):
        for k in range(subsets_per_epoch):
            chosen = [i for i in range(start, end) if rng.random() < 0.5]
            states.append(("blocks 0..%d + subset %d of %d..%d {%s}" %
                           (start, k, start, end, ",".join(map(str, chosen))),
                           list(range(start)) + chosen, recording.phase_at(end)))
    return states


# ------------------------------------------------------------- the promise

class Scenario:
    def __init__(self, name, lock_args, unlock_args, backup_dir, open_files=None):
        self.name = name
        # A run sizes its groups of files by how many it may hold open: few
        # make it commit the site in more than one group.
        self.open_files = open_files
        self.lock_args = lock_args
        self.unlock_args = unlock_args
        self.backup_dir = backup_dir  # relative to the mount point, or None
        self.pages = {}               # path in the site -> bytes the recorded lock wrote


def page_name(rel):
    return rel + ".htm" if rel in TEXT_FILES else rel


def backup_path(mnt, scenario, rel):
    site_file = os.path.join(mnt, "site", rel)
    if scenario.backup_dir is None:
        return site_file + ".bak"
    return os.path.join(mnt, scenario.backup_dir) + site_file + ".bak"


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def all_files(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not (folder == root and d == "lost+found")]
        for name in files:
            found.append(os.path.join(folder, name))
    return found


def recovers_to_original(machine, ctx, candidates):
    """Which of the {rel: page bytes} the engine's recover opens back into
    the original (for a text file's page: into the text)."""
    if not candidates:
        return set()
    folder = tempfile.mkdtemp(dir=ctx.work, prefix="recover-")
    try:
        for rel, data in candidates.items():
            target = os.path.join(folder, page_name(rel))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        machine.run(ctx.cli_argv("recover", "-u", ACCOUNT, "-r", folder) +
                    [os.path.join(folder, page_name(rel)) for rel in candidates if rel in TEXT_FILES],
                    timeout=RUN_TIMEOUT, check=False, env=ctx.env)
        good = set()
        for rel in candidates:
            if read_or_none(os.path.join(folder, rel)) == SITE[rel]:
                good.add(rel)
        return good
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_promise(machine, ctx, scenario, mnt, after_follow_up):
    """The files of the site as 'original' or 'page' by path; raises Failure
    naming the file that breaks the promise."""
    site = os.path.join(mnt, "site")
    state = {}
    unverified = {}
    for rel, original in SITE.items():
        data = read_or_none(os.path.join(site, rel))
        if data is None:
            raise Broken("%s is lost" % rel)
        if rel in TEXT_FILES:
            if data != original:
                raise Broken("text file %s was changed" % rel)
            page = read_or_none(os.path.join(site, page_name(rel)))
            if page is None:
                state[rel] = "original"
            elif page == scenario.pages.get(rel):
                state[rel] = "page"
            else:
                unverified[rel] = page
            continue
        if data == original:
            state[rel] = "original"
        elif data == scenario.pages.get(rel):
            state[rel] = "page"
        else:
            unverified[rel] = data
    if unverified:
        opened = recovers_to_original(machine, ctx, unverified)
        for rel in unverified:
            if rel not in opened:
                raise Broken("%s is neither its original nor a complete page (%d bytes)" %
                              (page_name(rel), len(unverified[rel])))
            state[rel] = "page"
    expected = set()
    for rel, original in SITE.items():
        expected.add(os.path.join(site, rel))
        if rel in TEXT_FILES:
            expected.add(os.path.join(site, page_name(rel)))
        backup = backup_path(mnt, scenario, rel)
        expected.add(backup)
        data = read_or_none(backup)
        if data is not None and data != original:
            raise Broken("backup %s is not a true copy of its original" % os.path.relpath(backup, mnt))
        if data is None and state[rel] == "page" and rel not in TEXT_FILES:
            raise Broken("%s is a page but its backup %s is missing" % (rel, os.path.relpath(backup, mnt)))
    for path in all_files(mnt):
        if path in expected:
            continue
        if STAGING.match(os.path.basename(path)) and not after_follow_up:
            continue
        raise Broken("unexpected file %s" % os.path.relpath(path, mnt))
    return state


# ------------------------------------------------------------- the harness

class Context:
    def __init__(self, cli, work):
        self.cli = cli
        self.work = work
        self.settings = os.path.join(work, "settings.ini")
        with open(self.settings, "w") as f:
            f.write("")
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), LC_ALL="C.UTF-8")

    def cli_argv(self, command, *args):
        return [self.cli, command, "--settings", self.settings] + list(args)


def make_site(root):
    for rel, data in SITE.items():
        path = os.path.join(root, "site", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def probe(machine, logger, work):
    """Skips (exit 77) unless this machine lets us build the disk."""
    if os.geteuid() != 0:
        raise Skip("needs root (FUSE mounts, loop devices, ext4 mounts)")
    for tool in ("losetup", "mount", "umount", "mkfs.ext4", "e2fsck"):
        if shutil.which(tool) is None:
            raise Skip("%s is not installed" % tool)
    if not logger or not os.access(logger, os.X_OK):
        raise Skip("block_logger was not built (libfuse3 missing when configuring)")
    try:
        fd = os.open("/dev/fuse", os.O_RDWR)
        os.close(fd)
    except OSError as e:
        raise Skip("/dev/fuse cannot be opened: %s" % e)
    image = os.path.join(work, "probe.img")
    with open(image, "wb") as f:
        f.truncate(4 * 1024 * 1024)
    where = os.path.join(work, "probe-fuse")
    mnt = os.path.join(work, "probe-mnt")
    os.makedirs(where)
    os.makedirs(mnt)
    process = machine.start_logger(logger, image, os.path.join(work, "probe.log"), where)
    try:
        device = machine.attach(os.path.join(where, "disk"))
    except Failure as e:
        raise Skip("loop devices are not available: %s" % e)
    try:
        machine.run(["mkfs.ext4", "-q", "-F", device])
        machine.mount(device, mnt)
    except Failure as e:
        raise Skip("ext4 cannot be mounted here: %s" % e)
    machine.unmount(mnt)
    machine.detach(device)
    machine.stop_logger(process, where)


def record(machine, ctx, logger, scenario, mnt):
    """Runs lock and unlock on a fresh disk; returns the log's path."""
    image = os.path.join(ctx.work, "%s.img" % scenario.name)
    log_path = os.path.join(ctx.work, "%s.log" % scenario.name)
    with open(image, "wb") as f:
        f.truncate(IMAGE_SIZE)
    where = os.path.join(ctx.work, "fuse-" + scenario.name)
    os.makedirs(where)
    process = machine.start_logger(logger, image, log_path, where)
    device = machine.attach(os.path.join(where, "disk"))
    marks = os.path.join(where, "mark")

    def mark(label):
        with open(marks, "w") as f:
            f.write(label)

    machine.run(["mkfs.ext4", "-q", "-F", "-O", "has_journal", device])
    machine.mount(device, mnt)
    make_site(mnt)
    if scenario.backup_dir:
        os.makedirs(os.path.join(mnt, scenario.backup_dir))
    machine.unmount(mnt)
    mark("base")
    machine.mount(device, mnt)
    mark("lock")
    rc, out = machine.run(ctx.cli_argv("lock", *scenario.lock_args(mnt)), timeout=RUN_TIMEOUT, env=ctx.env,
                          open_files=scenario.open_files)
    machine.run(["sync", "-f", mnt])
    for rel in SITE:
        scenario.pages[rel] = read_or_none(os.path.join(mnt, "site", page_name(rel)))
    state = check_promise(machine, ctx, scenario, mnt, after_follow_up=True)
    if any(v != "page" for v in state.values()):
        raise Failure("the recorded lock did not lock every file: %s\n%s" % (state, out))
    mark("unlock")
    rc, out = machine.run(ctx.cli_argv("unlock", *scenario.unlock_args(mnt)), timeout=RUN_TIMEOUT, env=ctx.env,
                          open_files=scenario.open_files)
    machine.run(["sync", "-f", mnt])
    state = check_promise(machine, ctx, scenario, mnt, after_follow_up=True)
    if any(v != "original" for rel, v in state.items() if rel not in TEXT_FILES):
        raise Failure("the recorded unlock did not put every file back: %s\n%s" % (state, out))
    mark("end")
    machine.unmount(mnt)
    machine.detach(device)
    machine.stop_logger(process, where)
    os.rmdir(where)
    os.unlink(image)
    return log_path


def check_state(machine, ctx, scenario, recording, mnt, kept, phase):
    image_path = os.path.join(ctx.work, "state.img")
    recording.write_image(image_path, kept)
    device = machine.attach(image_path)
    try:
        machine.mount(device, mnt)  # replays the journal
        before = check_promise(machine, ctx, scenario, mnt, after_follow_up=False)
        machine.unmount(mnt)
        rc, out = machine.run(["e2fsck", "-fn", device], check=False)
        if rc != 0:
            raise Broken("e2fsck -fn after journal replay exited %d:\n%s" % (rc, out))
        machine.mount(device, mnt)
        args = scenario.lock_args(mnt) if phase == "lock" else scenario.unlock_args(mnt)
        rc, out = machine.run(ctx.cli_argv(phase, *args), timeout=RUN_TIMEOUT, check=False, env=ctx.env,
                              open_files=scenario.open_files)
        try:
            after = check_promise(machine, ctx, scenario, mnt, after_follow_up=True)
        except Broken as e:
            raise Broken("after a follow-up %s (exit %d): %s\n%s" % (phase, rc, e, out))
        if phase == "lock":
            if rc != 0 or any(v != "page" for v in after.values()):
                raise Broken("follow-up lock exited %d leaving %s\n%s" % (rc, after, out))
        else:
            html = {rel: v for rel, v in after.items() if rel not in TEXT_FILES}
            if any(v != "original" for v in html.values()):
                raise Broken("follow-up unlock exited %d leaving %s\n%s" % (rc, after, out))
            if rc != 0:
                # Files already put back have no backup left: the only
                # failures a repeated unlock may report are those.
                for line in out.splitlines():
                    path, _, reason = line.partition(": ")
                    if not path.startswith(mnt) or not reason:
                        continue
                    rel = os.path.relpath(path, os.path.join(mnt, "site"))
                    if reason == "no backup" and before.get(rel) == "original":
                        continue
                    if reason == "restored" or reason.startswith("page left in place"):
                        continue
                    raise Broken("follow-up unlock exited %d: %s\n%s" % (rc, line, out))
        machine.unmount(mnt)
        rc, out = machine.run(["e2fsck", "-fn", device], check=False)
        if rc != 0:
            raise Broken("e2fsck -fn after the follow-up %s exited %d:\n%s" % (phase, rc, out))
        return before
    finally:
        if mnt in machine.mounts:
            machine.unmount(mnt)
        machine.detach(device)


def scenarios():
    lock = ["-u", ACCOUNT, "--backup", "--iterations", "100000", "--threads", "2"]
    return [
        Scenario("beside", lambda mnt: lock + ["--strong", "-r", os.path.join(mnt, "site"),
                                               os.path.join(mnt, "site", "notes.txt")],
                 lambda mnt: ["-r", os.path.join(mnt, "site"), os.path.join(mnt, "site", "notes.txt")],
                 None),
        Scenario("groups", lambda mnt: lock + ["--no-strong", "-r", os.path.join(mnt, "site"),
                                               os.path.join(mnt, "site", "notes.txt")],
                 lambda mnt: ["-r", os.path.join(mnt, "site"), os.path.join(mnt, "site", "notes.txt")],
                 None, open_files=88),
        Scenario("backup-dir", lambda mnt: lock + ["--no-strong", "--backup-dir", os.path.join(mnt, "backups"),
                                                   "-r", os.path.join(mnt, "site"),
                                                   os.path.join(mnt, "site", "notes.txt")],
                 lambda mnt: ["--backup-dir", os.path.join(mnt, "backups"), "-r", os.path.join(mnt, "site"),
                              os.path.join(mnt, "site", "notes.txt")],
                 "backups"),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="quorvel-cli to run")
    parser.add_argument("--logger", default="", help="block_logger to build the disk with")
    parser.add_argument("--work", help="scratch folder, kept after (default: a new one in /dev/shm, removed after)")
    parser.add_argument("--sample", action="store_true",
                        help="every flush point and a seeded sample of the other states, not all of them")
    parser.add_argument("--prefixes", type=int, default=12,
                        help="with --sample: cuts inside write requests, per scenario")
    parser.add_argument("--subsets", type=int, default=2, help="random subsets per stretch between flushes")
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--scenario", action="append", help="only these scenarios (beside, groups, backup-dir)")
    parser.add_argument("--keep-going", action="store_true", help="check every state even after a broken one")
    parser.add_argument("--expect-broken", action="store_true",
                        help="succeed only if some state breaks the promise (for a --cli known to be unsafe)")
    args = parser.parse_args()

    # Disk images in memory where we can: the loop devices' flushes then
    # cost nothing, and a sweep does not wear the machine's disk.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = args.work or tempfile.mkdtemp(prefix="quorvel-powercut-", dir=shm)
    os.makedirs(work, exist_ok=True)
    machine = Machine()

    def stop(signum, frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)

    broken = []
    started = time.monotonic()
    try:
        try:
            probe(machine, args.logger, work)
        except Skip as e:
            log("SKIPPED: power-cut test not possible here: %s" % e)
            return SKIP
        ctx = Context(os.path.abspath(args.cli), work)
        mnt = os.path.join(work, "mnt")
        os.makedirs(mnt)
        for scenario in scenarios():
            if args.scenario and scenario.name not in args.scenario:
                continue
            recording = Recording(read_log(record(machine, ctx, args.logger, scenario, mnt)))
            states = plan_states(recording, args.sample, args.prefixes, args.subsets, args.seed)
            log("%s: %d write requests (%d blocks), %d flushes after the base; checking %d states" %
                (scenario.name, len(recording.requests), len(recording.blocks), len(set(recording.flushed_at)),
                 len(states)))
            seen = {}
            for name, kept, phase in states:
                try:
                    before = check_state(machine, ctx, scenario, recording, mnt, kept, phase)
                    key = "%s: %s" % (phase, " ".join("%s=%s" % kv for kv in sorted(before.items())))
                    seen[key] = seen.get(key, 0) + 1
                except Broken as e:
                    broken.append("%s, %s (%s phase): %s" % (scenario.name, name, phase, e))
                    log("BROKEN: " + broken[-1])
                    if not args.keep_going:
                        raise
                except Failure as e:
                    raise Failure("%s, %s (%s phase): %s" % (scenario.name, name, phase, e))
            for key, count in sorted(seen.items()):
                log("  %4d states  %s" % (count, key))
        log("%.0f s" % (time.monotonic() - started))
    except Failure as e:
        if not broken:
            log("FAILED: %s" % e)
            return 1
    finally:
        machine.clean_up()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    if broken:
        log("%d states broke the promise" % len(broken))
        return 0 if args.expect_broken else 1
    log("every state kept the promise")
    return 1 if args.expect_broken else 0


if __name__ == "__main__":
    sys.exit(main())
