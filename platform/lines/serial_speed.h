#pragma once
// Speeds between the standard termios rates (14400, 28800 and the like), which glibc's
// termios cannot name: the kernel's termios2 interface sets any rate the driver takes.

// Sets fd's input and output speed to exactly bitsPerSecond; false when the device or
// the kernel refuses, and then nothing has changed.
bool SetExactSerialSpeed(int fd, long bitsPerSecond);
// The output speed the device is set to, or -1.
long SerialOutputSpeed(int fd);
