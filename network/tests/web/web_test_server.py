#!/usr/bin/env python3
"""The web-request tests' local server: fixed bodies, redirect chains, slow, stalled and endless
bodies, malformed responses, and an echo of the request line, headers and body. Listens on a free
loopback port and prints it on its first line once it accepts connections."""
import functools
import http.server
import socketserver
import sys
import time
import urllib.parse


@functools.lru_cache(maxsize=8)
def pattern(n):
    return bytes((i * 7 + 3) % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    return body, True
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b"", False

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        body, chunked = self.read_body()
        if path == "/text":
            self.send(200, b"hello from the local server")
        elif path == "/body":
            self.send(200, pattern(int(query.get("n", "0"))))
        elif path == "/mirror":
            self.send(200, body, [("Content-Type", self.headers.get("Content-Type", "application/octet-stream"))])
        elif path == "/etag":
            headers = [("ETag", query["tag"])] if "tag" in query else []
            self.send(200, b"configuration", headers)
        elif path == "/status":
            self.send(int(query.get("code", "200")), b"status body")
        elif path == "/notfound":
            self.send(404, b"nothing here")
        elif path == "/redirect":
            left = int(query.get("n", "1"))
            target = "/redirect?n=%d" % (left - 1) if left > 1 else "/text"
            self.send(int(query.get("code", "302")), b"a redirect body nobody may see", [("Location", target)])
        elif path == "/noloc":
            self.send(302, b"no location")
        elif path == "/to":
            self.send(int(query.get("code", "302")), b"moving", [("Location", query["where"])])
        elif path == "/echo":
            lines = ["METHOD %s" % self.command, "CHUNKED %d" % int(chunked), "BODY %d %s" % (len(body), body.decode("latin-1"))]
            for name, value in self.headers.items():
                lines.append("H %s: %s" % (name, value))
            self.send(200, ("\n".join(lines) + "\n").encode("latin-1"), [("Set-X", "one"), ("Set-X", "two")])
        elif path == "/hello":
            # Late enough that a coroutine resumed on the next frame would find the request running.
            time.sleep(0.3)
            self.send(200, b"hello from the local server to the download sample\n")
        elif path == "/slow":
            time.sleep(int(query.get("ms", "0")) / 1000.0)
            self.send(200, b"late answer")
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"part")
            self.wfile.flush()
            time.sleep(60)
        elif path == "/endless":
            self.send_response(200)
            self.end_headers()
            chunk = pattern(16384)
            try:
                while True:
                    self.wfile.write(chunk)
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif path == "/truncated-chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"10\r\n0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/huge-length":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/long-header":
            self.send_response(200)
            self.send_header("X-Long", "a" * (100 * 1024))
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        else:
            self.send(400, b"unknown path")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


def main():
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
