#!/usr/bin/env python3
"""The tests' own HTTP server: serves a folder on 127.0.0.1 with Range support, and misbehaves on request.

Usage: test_http_server.py FOLDER. Prints "PORT <http port> SILENT <port>" on its first line once both
listen; runs until it is terminated. The first path component chooses how a request is answered, and the
rest of the path names the file, so an HLS playlist's relative segments are answered the same way:

  /plain/NAME           normal, with Range (also a path without a mode)
  /stall/NAME           accepts, reads the request, never answers
  /stallafter-N/NAME    sends the headers and the file's bytes before offset N, then never sends more;
                        a request from N on is answered normally (a reconnect after the stall recovers)
  /drop-N/NAME          sends the file up to offset N, then closes the connection; a request from N on
                        is answered normally (a reconnect recovers)
  /gone-N/NAME          as drop-N, but a request from N on is closed unanswered: the server is gone
  /throttle-RATE/NAME   sends at RATE bytes a second (throttle/NAME: 100 kB/s)
  /status404/NAME       404
  /live/NAME.m3u8       the playlist without its end marker and type, so it reads as a live broadcast

SILENT is a port that listens with a full backlog and never accepts: a connect to it never completes.
"""
import http.server
import os
import re
import socket
import sys
import time

ROOT = os.path.abspath(sys.argv[1])
CHUNK = 16 * 1024


def forever():
    while True:
        time.sleep(3600)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet: the tests' output is what matters
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        path = self.path.split("?", 1)[0]
        parts = [p for p in path.split("/") if p]
        mode = "plain"
        if parts and re.fullmatch(r"(plain|stall|live|status404|throttle|stallafter-\d+|drop-\d+|gone-\d+|throttle-\d+)", parts[0]):
            mode = parts.pop(0)
        if mode == "stall":
            forever()
        name = os.path.normpath(os.path.join(ROOT, *parts)) if parts else ROOT
        if mode == "status404" or not name.startswith(ROOT + os.sep) or not os.path.isfile(name):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(name, "rb") as f:
            data = f.read()
        if mode == "live" and name.endswith(".m3u8"):
            lines = data.decode().splitlines()
            keep = [l for l in lines if l.strip() not in ("#EXT-X-ENDLIST", "#EXT-X-PLAYLIST-TYPE:VOD")]
            data = ("\n".join(keep) + "\n").encode()
        start, end = 0, len(data) - 1
        cut = int(mode.split("-")[1]) if mode.split("-")[0] in ("stallafter", "drop", "gone") else None
        ranged = self.headers.get("Range")
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", ranged.strip()) if ranged else None
        if match and (match.group(1) or match.group(2)):
            if match.group(1):
                start = int(match.group(1))
                if match.group(2):
                    end = min(end, int(match.group(2)))
            else:
                start = max(0, len(data) - int(match.group(2)))
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if cut is not None and start >= cut:
                if mode.startswith("gone-"):
                    self.close_connection = True
                    return
                cut = None
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        if not send_body:
            return
        limit = end + 1 if cut is None else min(end + 1, cut)
        rate = 0
        if mode == "throttle":
            rate = 100 * 1000
        elif mode.startswith("throttle-"):
            rate = int(mode.split("-")[1])
        began = time.monotonic()
        sent = 0
        position = start
        try:
            while position < limit:
                piece = data[position:min(limit, position + (rate // 10 if rate else CHUNK))]
                self.wfile.write(piece)
                self.wfile.flush()
                position += len(piece)
                sent += len(piece)
                if rate:
                    ahead = sent / rate - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)
        except (BrokenPipeError, ConnectionResetError):
            return
        if mode.startswith("stallafter-") and position < end + 1:
            forever()
        if position < end + 1:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A player closing a connection mid-answer (a seek, a stop) is ordinary here.
        if isinstance(sys.exc_info()[1], (ConnectionError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(0)
    # Fill the accept queue with connections of our own that are never accepted: later connects are
    # left unanswered by the kernel.
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(silent.getsockname())
        except (BlockingIOError, OSError):
            pass
        fillers.append(filler)
    time.sleep(0.2)
    print("PORT %d SILENT %d" % (server.server_address[1], silent.getsockname()[1]), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
