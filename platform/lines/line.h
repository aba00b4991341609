#pragma once
// The caller's line: a Linux file descriptor behind a small device interface, with
// non-blocking reads, buffered non-blocking writes, carrier, clear-to-send, DTR/RTS
// and speed. Kinds: serial device, socket, stdio, telnet (libtelnet), and an
// in-memory line for tests. The UART model and the resident driver on interrupt 14h
// both reach COM n's line through `ComLine`. Every Linux kind passes the caller's bytes
// through a LineFilter (character set, Enter), below all three drivers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lines/byte_window.h"
#include "platform/lines/line_filter.h"

class Line {
public:
    virtual ~Line() = default;
    // Moves waiting input into the line's own buffer; cheap when nothing is ready.
    virtual void Service() = 0;
    // Input already taken from the descriptor.
    virtual bool ByteWaiting() = 0;
    virtual bool ReadByte(std::uint8_t& byte) = 0;
    virtual void WriteByte(std::uint8_t byte) = 0;
    // Sends what is buffered, as far as the descriptor takes it.
    virtual void Flush() = 0;
    // Bytes written but not yet sent.
    virtual std::size_t PendingOutput() = 0;
    // Discards what has not been sent.
    virtual void PurgeOutput() = 0;
    virtual void PurgeInput() = 0;
    virtual bool Carrier() = 0;
    virtual bool ClearToSend() = 0;
    virtual void SetControl(bool dtr, bool rts) = 0;
    virtual void SetSpeed(long bitsPerSecond) = 0;
    // Descriptor the idle wait polls, or -1.
    virtual int PollDescriptor() = 0;
    // The caller's character set on this line (see LineFilter); the in-memory test line
    // keeps its bytes as they are.
    virtual void SelectCharset(LineCharset, const HighGlyphs&) {}
    // How soon the idle wait must look at the line for what poll() cannot report about
    // it: milliseconds, or -1 when poll() reports everything. A line without a
    // descriptor must be looked at without waiting.
    virtual int CheckWithinMs() { return PollDescriptor() < 0 ? 0 : -1; }
    // True while the line takes no input from its descriptor (it is over its input
    // budget): the idle wait then watches the descriptor for a hang-up only, and
    // CheckWithinMs tells when the line takes input again.
    virtual bool InputHeld() { return false; }

    // WriteByte at the cost of a store, for a writer that sends a byte at a time (the
    // UART model): a line that offers a plain buffer takes the bytes from it at its next
    // operation of any kind; any other line gets WriteByte. The writer may also fill the
    // window itself, for as long as the line lives.
    ByteWindow* Window() { return &stage; }
    void Put(std::uint8_t byte) {
        if (!stage.Full()) [[likely]] {
            *stage.next++ = byte;
        } else {
            WriteByte(byte);
        }
    }

protected:
    // The free part of that buffer; empty for a line that offers none.
    ByteWindow stage;
};

// The line behind COM n (1 to 4), or nullptr when there is none.
Line* ComLine(int com);
void SetComLine(int com, std::unique_ptr<Line> line);
// Told of COM n before its line is set, replaced or closed, so that nothing keeps using
// the old line's window (the machine's UART writes into it directly). One watcher;
// nullptr for none.
void WatchComLines(void (*watcher)(int com));
// The caller's character set on every open line: a door has one caller, whichever port
// and driver reach him.
void SelectLinesCharset(LineCharset charset, const HighGlyphs& glyphs);
// Asked on every turn of a line's wait for its output to go (a flush): the program may
// end from there (its time limit), and true says that its end is under way, after
// which the wait gives the goodbye a moment only. nullptr for none.
void SetLineWaitCheck(bool (*check)());
bool LineWaitOver();

// Placement of COM n's UART (standard 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3 unless wired).
struct UartPlacement {
    std::uint16_t address;
    std::uint8_t irq;
};
// The wiring option's @ wins, then PlaceComUart, then the standard place.
UartPlacement ComPlacement(int com);
// Where the door's configuration (PORTn) expects COM n's UART; call before the machine
// is first used.
void PlaceComUart(int com, UartPlacement placement);

// The wiring options `--com<N>=<line>[@<addr>,<irq>]`. Returns false when the argument
// is not a wiring option; a malformed one sets error.
bool ParseWiringOption(std::string_view argument, std::string& error);
// The lines of --help that show each form of <line>, each line ended by a line end.
std::string LineFormsHelp();
// Opens the lines of every COM port that was wired (or /dev/ttyS(n-1) when the port is
// asked for and not wired). A line that cannot be opened is reported on the local screen
// with the path and the reason, and the port has no line.
void OpenComLine(int com);
// What COM n reaches, as the wiring option spells it: "stdio", "fd:5", "tcp:host:port",
// "listen:2323" or a device path (the default /dev/ttyS(n-1)).
std::string DescribeComLine(int com);
// True once a line was hung up because its caller took no byte of its waiting output for
// a minute, or let more wait than a line holds: a stalled caller rather than a lost one.
bool CallerStalled();
// True when a --com<N>= option wired COM n.
bool ComWired(int com);
// What a descriptor inherited from the BBS carries.
enum class DescriptorUse { Socket, Telnet, Serial };
// Wires COM n to an inherited descriptor, as a drop file that names one asks. False, and
// nothing wired, when fd is not an open descriptor.
bool WireComDescriptor(int com, int fd, DescriptorUse use);
// True when stdio is some port's line: then the local screen is headless.
bool StdioIsLine();
void CloseAllLines();
void WiringReset();

// Where the wiring tells the sysop about its lines (one that cannot be opened, the wait
// for a telnet caller); the console hooks it. The default writes a line to stderr.
void SetLineReporter(std::function<void(const std::string& text)> reporter);
