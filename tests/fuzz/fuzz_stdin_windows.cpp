#include <fcntl.h>
#include <io.h>

#include <cstdio>

// Text mode would fold CR LF and stop at Ctrl-Z.
void UseBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
