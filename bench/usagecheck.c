// SPDX-License-Identifier: MIT
/* The start-up reference: a C program that only prints a usage line. */
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "Usage: GRIDKEY <field name>\n");
    return 1;
  }
  (void)argv;
  return 0;
}
