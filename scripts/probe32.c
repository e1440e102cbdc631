/* The smallest 32-bit Windows console program: prints a word, so that scripts can tell whether
   this machine runs the win32 build's programs under Wine at all. */
#include <stdio.h>

int main(void) {
  puts("probe32 ok");
  return 0;
}
