#pragma once
// The program's command-line parameters, as the door's and the editor's parsers read
// them. Options that begin with "--" are the platform's own (wiring, --help, --version);
// they stay in the list, and the door's parser ignores them as it ignores every
// parameter that is not a "/" switch.
#include <string>
#include <vector>

void SetCommandLine(int argc, char** argv);
void SetCommandLine(std::vector<std::string> parameters);  // tests
int ParamCount();
// Parameter i, 1-based; empty outside 1 to ParamCount().
std::string ParamStr(int i);
