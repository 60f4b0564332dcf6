/* SPDX-License-Identifier: MIT */
/* The smallest client of the host line: N exchanges of one command, each ended by the
 * end of the answer frame (ACK, any DC2 bytes, STX ... ETX and four checksum digits),
 * acknowledged with an ACK, as the host control does. A yardstick for
 * `quorvel-cli send --repeat --frame-end`: what the exchange costs with nothing around it.
 * usage: bench_exchange_client (PTY-PATH | tcp://HOST:PORT) N
 * The command is the one `send` writes for a command "E" with a ticket field: E, FS, TKTnnn.
 * Prints "exchanges=N seconds=S cpu_ms=C"; exit 0 when every answer had a good checksum. */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { STX = 0x02, ETX = 0x03, ACK = 0x06, FS = 0x1C };

static int OpenLine(const char* where) {
  if (strncmp(where, "tcp://", 6) == 0) {
    char host[256];
    const char* colon = strrchr(where + 6, ':');
    if (colon == NULL || (size_t)(colon - where - 6) >= sizeof host) return -1;
    memcpy(host, where + 6, (size_t)(colon - where - 6));
    host[colon - where - 6] = '\0';
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(colon + 1));
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
      close(fd);
      return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  const int fd = open(where, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

static int WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

static size_t Frame(unsigned char seq, long ticket, unsigned char* out) {
  size_t size = 0;
  out[size++] = STX;
  out[size++] = seq;
  size += (size_t)sprintf((char*)out + size, "E%cTKT%03ld", FS, ticket % 999 + 1);
  out[size++] = ETX;
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += out[i];
  size += (size_t)sprintf((char*)out + size, "%04X", sum & 0xFFFFu);
  return size;
}

/* Reads until one whole answer frame is in; 1 when its checksum holds, 0 when not, -1 on a
 * read error or the end of the line. */
static int ReadAnswer(int fd) {
  unsigned char buffer[4096];
  unsigned char frame[4096];
  size_t size = 0;
  int inFrame = 0;
  int digits = -1;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = buffer[i];
      if (!inFrame) {
        if (c == STX) {
          inFrame = 1;
          size = 0;
          frame[size++] = c;
        }
        continue;
      }
      if (size < sizeof frame) frame[size++] = c;
      if (digits >= 0) {
        if (++digits == 4) {
          unsigned sum = 0;
          for (size_t k = 0; k + 4 < size; ++k) sum += frame[k];
          char expected[5];
          snprintf(expected, sizeof expected, "%04X", sum & 0xFFFFu);
          return memcmp(expected, frame + size - 4, 4) == 0;
        }
      } else if (c == ETX) {
        digits = 0;
      }
    }
  }
}

static double Seconds(struct timespec t) { return (double)t.tv_sec + (double)t.tv_nsec / 1e9; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s (PTY-PATH | tcp://HOST:PORT) N\n", argv[0]);
    return 2;
  }
  const long count = atol(argv[2]);
  const int fd = OpenLine(argv[1]);
  if (fd < 0) {
    fprintf(stderr, "cannot open %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  unsigned char frame[512];
  const unsigned char ack = ACK;
  unsigned char seq = 0x1F;
  int bad = 0;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < count; ++i) {
    seq = seq >= 0x7F ? 0x20 : (unsigned char)(seq + 1);
    const size_t size = Frame(seq, i, frame);
    if (WriteAll(fd, frame, size) != 0) return 1;
    const int answer = ReadAnswer(fd);
    if (answer < 0) {
      fprintf(stderr, "the line ended after %ld exchanges\n", i);
      return 1;
    }
    if (answer == 0) ++bad;
    if (WriteAll(fd, &ack, 1) != 0) return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double cpuMs = (Seconds((struct timespec){usage.ru_utime.tv_sec, usage.ru_utime.tv_usec * 1000}) +
                        Seconds((struct timespec){usage.ru_stime.tv_sec, usage.ru_stime.tv_usec * 1000})) *
                       1000.0;
  printf("exchanges=%ld seconds=%.6f cpu_ms=%.3f bad=%d\n", count, Seconds(end) - Seconds(start), cpuMs, bad);
  close(fd);
  return bad == 0 ? 0 : 1;
}
