/* The reference for the door's first byte: a C program that writes one byte
   to its standard output (the line) and ends. */
#include <unistd.h>

int main(void) { return write(1, "x", 1) == 1 ? 0 : 1; }
