// SPDX-License-Identifier: MIT
/* peakrun OUTFILE COMMAND...: runs COMMAND and writes its peak resident
   memory in KiB to OUTFILE. A process's peak counts the pages it had before
   exec, so the job is forked from this small static program, not from the
   benchmark, whose own memory would hide the job's. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 1;
  FILE *out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  fprintf(out, "%ld\n", ru.ru_maxrss);
  return fclose(out) == 0 ? 0 : 1;
}
