/*
 * Asks isatty about the standard descriptors; an error counts as no terminal.
 */
#include "platform/runtime/stdout_terminal.h"

#include <unistd.h>

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
