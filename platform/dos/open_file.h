#pragma once
// Opening a resolved path for reading, shared by the file modules of the platform.
#include <string>

// The descriptor, or -1 when the file cannot be opened (an interrupted open is retried).
int OpenForReading(const std::string& path);
