"""A loopback https update site for the run-by-hand update checks.

    site.py FOLDER PORT CERT KEY LOG

Serves the files under FOLDER on https://127.0.0.1:PORT with the given
certificate and appends each request's path to LOG, one per line. Ends on
SIGTERM."""
import http.server
import ssl
import sys
from functools import partial

folder, port, cert, key, log = sys.argv[1:6]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        with open(log, "a") as out:
            out.write(self.path + "\n")


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", int(port)), partial(Handler, directory=folder)
)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
