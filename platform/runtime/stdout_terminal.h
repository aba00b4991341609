#pragma once
// Whether standard output is a terminal, where a program can show the sysop's screen;
// otherwise (a pipe, a file) it runs with the headless console.
bool StdoutIsTerminal();
// Whether standard input is a terminal, a keyboard the sysop types on.
bool StdinIsTerminal();
