#include <cstdio>
#include <fcntl.h>
#include <io.h>

// Text mode would fold CR LF and stop at Ctrl-Z.
void UseBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
