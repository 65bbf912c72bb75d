// SPDX-License-Identifier: MIT
/* iotwin [--stream] [--rename] INPUT... -- SIZE[xCOUNT]...: the I/O of a
   tool's job and nothing else, the tightest limit a tool can be measured
   against. It reads every input, then writes each output, SIZE bytes (COUNT
   files of that size), to a new file: with --rename through a temporary file
   beside it and a rename, as the kit's renaming tools do. Outputs are named
   twin-out-N in the current folder.
   Two ways, since neither is the faster at every size: by default each input
   is read whole into memory of its size and each output written in one call
   from freshly allocated memory; with --stream both go in 64 KiB pieces
   through one reused buffer, as the tools' own I/O does. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { piece_size = 1 << 16 };
static char piece[piece_size];
static int streaming;

static int readwhole(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  char *to = piece;
  size_t room = sizeof piece;
  if (!streaming && fstat(fd, &st) == 0 && st.st_size > 0) {
    room = (size_t)st.st_size + 1;
    to = malloc(room);
    if (to == NULL) return -1;
  }
  ssize_t got;
  while ((got = read(fd, to, room)) > 0) {
  }
  if (to != piece) free(to);
  return got == 0 && close(fd) == 0 ? 0 : -1;
}

static int writeall(int fd, const char *from, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, from, n);
    if (put <= 0) return -1;
    from += put, n -= (size_t)put;
  }
  return 0;
}

static int writebytes(int fd, size_t size) {
  if (streaming) {
    for (size_t at = 0; at < size; at += piece_size) {
      const size_t n = size - at < piece_size ? size - at : piece_size;
      memset(piece, (int)(at >> 16), n);
      if (writeall(fd, piece, n) != 0) return -1;
    }
    return 0;
  }
  char *block = malloc(size + 1);
  if (block == NULL) return -1;
  memset(block, 7, size);
  const int r = writeall(fd, block, size);
  free(block);
  return r;
}

static int writeone(unsigned long n, size_t size, int rename_it) {
  char name[64], temp[96];
  snprintf(name, sizeof name, "twin-out-%lu", n);
  int fd;
  if (rename_it) {
    snprintf(temp, sizeof temp, "%s.unfinished-XXXXXX", name);
    fd = mkstemp(temp);
    if (fd >= 0) fchmod(fd, 0644);
  } else {
    fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (fd < 0 || writebytes(fd, size) != 0 || close(fd) != 0) return -1;
  return rename_it ? rename(temp, name) : 0;
}

int main(int argc, char **argv) {
  int i = 1, rename_it = 0;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    if (strcmp(argv[i], "--stream") == 0) streaming = 1;
    else if (strcmp(argv[i], "--rename") == 0) rename_it = 1;
    else return 2;
  }
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i)
    if (readwhole(argv[i]) != 0) return 1;
  unsigned long n = 0;
  for (++i; i < argc; ++i) {
    char *x;
    long size = strtol(argv[i], &x, 10), count = *x == 'x' ? strtol(x + 1, NULL, 10) : 1;
    if (size < 0) return 2;
    for (long k = 0; k < count; ++k)
      if (writeone(n++, (size_t)size, rename_it) != 0) return 1;
  }
  return 0;
}
