"""A small FTP store for the tests: serves one folder on 127.0.0.1 to one account.

Started by tests/support/ftpstore.cpp with Debian's /usr/bin/python3 (which has pyftpdlib). It
binds a free port, prints "port N" on standard output once it accepts connections, and exits as
soon as its standard input closes, so a test that fails or crashes never leaves it behind.

The password comes from the environment variable FTPSTORE_PASSWORD, so that it shows in no
command line. Options:
  --root DIR          the folder served (the account's home)
  --user NAME         the account's user name
  --listing msdos     directory listings in MS-DOS style lines (the default), or
  --listing unix      in the Unix "ls -l" style, with the owner "owner" and the group "group"
  --rate N            send at most N bytes per second on each data connection
  --stall-after N     send N bytes on each data connection, then nothing more, keeping it open
  --silent            accept connections and never answer, not even with a greeting
  --extra-lines FILE  end every listing, of either style, with the lines of this UTF-8 file as
                      given: names no file can have, sizes no test writes, lines of no style. A
                      file, since a line may be longer than a command line's argument can be
  --endless-listing   listings that never end: after the folder's own lines, MS-DOS style lines
                      of made-up files without end
  --endless-file NAME a download of the file NAME sends its bytes and then zeros without end,
                      while the listing gives the file's own size and SIZE gives none
"""

import argparse
import logging
import os
import socket
import stat
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class EndlessFile(object):
    """A file's bytes, then zeros without end: a server that sends more than it listed."""

    def __init__(self, real):
        self.real = real
        self.name = real.name
        self.closed = False

    def read(self, size=-1):
        data = self.real.read(size if size and size > 0 else 65536)
        return data if data else b"\0" * (size if size and size > 0 else 65536)

    def close(self):
        self.closed = True
        self.real.close()


class StoreFS(AbstractedFS):
    """The folder as the store serves it: its own lines (pyftpdlib's "ls -l" lines here), then the
    extra lines, then, for an endless listing, made-up files without end."""

    extra_lines = []
    endless_listing = False
    endless_file = None

    def is_endless(self, path):
        return self.endless_file is not None and os.path.basename(path) == self.endless_file

    def open(self, filename, mode):
        real = super().open(filename, mode)
        return EndlessFile(real) if self.is_endless(filename) else real

    def folder_lines(self, basedir, listing, ignore_err):
        return super().format_list(basedir, listing, ignore_err)

    def format_list(self, basedir, listing, ignore_err=True):
        yield from self.folder_lines(basedir, listing, ignore_err)
        for line in self.extra_lines:
            yield (line + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)
        number = 0
        while self.endless_listing:
            number += 1
            yield ("01-02-20  03:04PM                 1234 Filler %09d.bin\r\n" % number).encode("ascii")


class MsDosFS(StoreFS):
    """Lists a folder as a server of the MS-DOS family does:
    01-02-20  03:04PM       <DIR>          Albums
    01-02-20  03:04PM                 1234 Best Of.bin
    """

    def folder_lines(self, basedir, listing, ignore_err):
        for basename in listing:
            try:
                st = self.lstat(os.path.join(basedir, basename))
            except OSError:
                if ignore_err:
                    continue
                raise
            stamp = time.strftime("%m-%d-%y  %I:%M%p", time.gmtime(st.st_mtime))
            if stat.S_ISDIR(st.st_mode):
                line = "%s       <DIR>          %s\r\n" % (stamp, basename)
            else:
                line = "%s %20d %s\r\n" % (stamp, st.st_size, basename)
            yield line.encode("utf8", self.cmd_channel.unicode_errors)


class UnixFS(StoreFS):
    """pyftpdlib's own "ls -l" lines, with an owner and group that do not depend on the machine."""

    def get_user_by_uid(self, uid):
        return "owner"

    def get_group_by_gid(self, gid):
        return "group"


class StoreHandler(FTPHandler):
    def ftp_SIZE(self, path):
        # A server that would fill the disk gives no size before the transfer, which would let the
        # client stop at that size.
        if self.fs.is_endless(path):
            self.respond("502 SIZE not implemented.")
            return
        super().ftp_SIZE(path)


def data_handler(rate, stall_after):
    if not rate and stall_after is None:
        return DTPHandler  # sends with sendfile(), as fast as the loopback goes

    class ShapedDTPHandler(ThrottledDTPHandler):
        write_limit = rate
        sent = 0

        def send(self, data):
            if stall_after is None:
                return super().send(data)
            left = stall_after - self.sent
            num_sent = super().send(data[:left]) if left > 0 else 0
            self.sent += num_sent
            if self.sent >= stall_after:
                # Off the event loop for good: the connection stays open and silent.
                self._cancel_throttler()
                self.del_channel()
            return num_sent

    return ShapedDTPHandler


def exit_when_stdin_closes():
    def watch():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def announce(port):
    sys.stdout.write("port %d\n" % port)
    sys.stdout.flush()


def serve_silently():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--user")
    parser.add_argument("--listing", choices=["msdos", "unix"], default="msdos")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--extra-lines")
    parser.add_argument("--endless-listing", action="store_true")
    parser.add_argument("--endless-file")
    args = parser.parse_args()

    exit_when_stdin_closes()
    if args.silent:
        serve_silently()
        return

    # Only warnings: the server's log is of no interest to the tests.
    logging.basicConfig(level=logging.WARNING)
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ.get("FTPSTORE_PASSWORD", ""), args.root, perm="elr")
    handler = type("Handler", (StoreHandler,), {})
    handler.authorizer = authorizer
    if args.extra_lines:
        with open(args.extra_lines, encoding="utf8", errors="surrogateescape", newline="") as lines:
            StoreFS.extra_lines = lines.read().split("\n")[:-1]
    StoreFS.endless_listing = args.endless_listing
    StoreFS.endless_file = args.endless_file
    handler.abstracted_fs = MsDosFS if args.listing == "msdos" else UnixFS
    handler.dtp_handler = data_handler(args.rate, args.stall_after)
    handler.banner = "Tunelark test store ready."
    handler.auth_failed_timeout = 0.1  # a refused login answers at once

    server = FTPServer(("127.0.0.1", 0), handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
