// SPDX-License-Identifier: MIT
/* iotwin [--rename] INPUT... -- SIZE[xCOUNT]...: the I/O of a tool's job and
   nothing else, the tightest limit a tool can be measured against. It reads
   every input whole, then writes each output, SIZE bytes (COUNT files of that
   size), to a new file in one write call from memory: with --rename through a
   temporary file beside it and a rename, as the kit's renaming tools do.
   Outputs are named twin-out-N in the current folder. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 22];

static int readwhole(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  return close(fd);
}

static int writeone(unsigned long n, long size, int rename_it) {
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
  if (fd < 0 || size > (long)sizeof buffer || write(fd, buffer, (size_t)size) != size || close(fd) != 0) return -1;
  return rename_it ? rename(temp, name) : 0;
}

int main(int argc, char **argv) {
  int i = 1, rename_it = 0;
  if (i < argc && strcmp(argv[i], "--rename") == 0) rename_it = 1, ++i;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i)
    if (readwhole(argv[i]) != 0) return 1;
  unsigned long n = 0;
  for (++i; i < argc; ++i) {
    char *x;
    long size = strtol(argv[i], &x, 10), count = *x == 'x' ? strtol(x + 1, NULL, 10) : 1;
    for (long k = 0; k < count; ++k)
      if (writeone(n++, size, rename_it) != 0) return 1;
  }
  return 0;
}
