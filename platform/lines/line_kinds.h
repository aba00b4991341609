#pragma once
// The Linux lines behind the wiring, one kind per source file, all built on one
// descriptor line. The wiring opens them; tests build them on socket pairs and ptys.
#include <functional>
#include <memory>
#include <string>

#include "platform/lines/line.h"

// A serial device (or a pty's slave): raw 8N1, carrier from DCD where the device has
// modem lines. Returns nullptr and the reason when it cannot be opened.
// DTR stays up when it closes.
std::unique_ptr<Line> OpenSerialLine(const std::string& path, std::string& error);
// A serial device on a descriptor inherited from the BBS; its mode and flags come back
// as they were when the line closes. The line owns the descriptor.
std::unique_ptr<Line> MakeSerialLine(int fd);

// A connected socket (TCP or Unix), or any other descriptor (a pipe, a pty) written
// with write(). The line owns and closes the descriptor.
std::unique_ptr<Line> MakeSocketLine(int fd);
// A socket that speaks telnet: the line negotiates and filters the protocol.
std::unique_ptr<Line> MakeTelnetLine(int fd);
// Connects to host:port.
std::unique_ptr<Line> ConnectTcpLine(const std::string& host, const std::string& port,
                                     std::string& error);
// Waits for one telnet caller on 127.0.0.1:port; `waiting` is told before the wait.
std::unique_ptr<Line> ListenTelnetLine(const std::string& port, std::string& error,
                                       const std::function<void(const std::string&)>& waiting);

// Reads inFd and writes outFd (0 and 1 for the door); a terminal on inFd is put in raw
// mode until the line is closed or the program ends. The descriptors stay open.
std::unique_ptr<Line> MakeStdioLine(int inFd = 0, int outFd = 1);
