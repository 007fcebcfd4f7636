/* The least a service could do to fan a scale's lines out to event-stream
 * clients: one thread blocked in read() on the scale's device, and for
 * each line one send() of an event of the given size to every client.
 * serve_bench.py measures its CPU per delivered event beside pondrix
 * serve's in the same run.
 *
 * Usage: pondrix_fanout_floor DEVICE CLIENTS EVENT_BYTES
 * Prints http://127.0.0.1:PORT/ once listening; takes CLIENTS connections,
 * reads each one's request once and sends a stream head, then serves
 * until killed. */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

enum { kMaxClients = 1024, kMaxEvent = 4096 };

static int listen_any(void) {
  struct sockaddr_in address;
  socklen_t size = sizeof address;
  int one = 1;
  int server = socket(AF_INET, SOCK_STREAM, 0);
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(server, (struct sockaddr*)&address, sizeof address) != 0 || listen(server, kMaxClients) != 0) {
    perror("listen");
    exit(1);
  }
  getsockname(server, (struct sockaddr*)&address, &size);
  printf("http://127.0.0.1:%d/\n", ntohs(address.sin_port));
  fflush(stdout);
  return server;
}

static int open_raw(const char* path) {
  struct termios mode;
  int fd = open(path, O_RDONLY | O_NOCTTY);
  if (fd < 0 || tcgetattr(fd, &mode) != 0) {
    perror(path);
    exit(1);
  }
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &mode);
  return fd;
}

/* "event: reading\ndata: {"line":"..."}\n\n", padded to size. */
static size_t format_event(char* out, size_t size, const char* line, size_t length) {
  int used = snprintf(out, size, "event: reading\ndata: {\"line\":\"%.*s\",\"pad\":\"", (int)length, line);
  size_t at = (size_t)used;
  while (at + 4 < size) out[at++] = 'x';
  memcpy(out + at, "\"}\n\n", 4);
  return at + 4;
}

int main(int argc, char** argv) {
  static const char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
  static int clients[kMaxClients];
  char request[4096], bytes[512], line[512], event[kMaxEvent];
  size_t count, eventBytes, have = 0;
  int server, scale, one = 1;
  if (argc != 4) return 2;
  count = strtoul(argv[2], NULL, 10);
  eventBytes = strtoul(argv[3], NULL, 10);
  if (count > kMaxClients || eventBytes > kMaxEvent || eventBytes < 64) return 2;
  scale = open_raw(argv[1]);
  server = listen_any();
  for (size_t i = 0; i < count; ++i) {
    clients[i] = accept(server, NULL, NULL);
    setsockopt(clients[i], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (recv(clients[i], request, sizeof request, 0) <= 0) return 1;
    send(clients[i], kHead, sizeof kHead - 1, MSG_NOSIGNAL);
  }
  for (;;) {
    ssize_t got = read(scale, bytes, sizeof bytes);
    if (got <= 0) return 0;
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] != '\n') {
        if (have < sizeof line) line[have++] = bytes[i];
        continue;
      }
      size_t size =
          format_event(event, eventBytes, line, have > 0 && line[have - 1] == '\r' ? have - 1 : have);
      for (size_t c = 0; c < count; ++c) send(clients[c], event, size, MSG_NOSIGNAL);
      have = 0;
    }
  }
}
