/*
 * Checks that the general port functions, such as OpenPort and SendByte, reach the driver that is
 * active and no other. A recording PortDouble sits behind each of the three drivers, and its logs
 * show which one got a call. The shared state is commState, the active driver, the installed
 * contracts and the port table. CommReset sets the active driver and commState back, so the tests
 * install their doubles again after calling it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/comm/port.h"
#include "support/port_double.h"
#include "support/program_state.h"

namespace {

// One recording double behind each driver, so a test sees which driver got each call.
class PortDispatchTest : public ProgramTest {
protected:
    void SetUp() override {
        fossil.InstallAs(CommDriver::FossilDriver);
        uart.InstallAs(CommDriver::UartDriver);
        digi.InstallAs(CommDriver::DigiDriver);
    }

public:
    // These are public so that the tables in the tests can name them with pointers to members.
    PortDouble fossil, uart, digi;
};

TEST_F(PortDispatchTest, ResetGivesTheInitialState) {
    // The values changed first differ from the initial ones, so a reset that skipped them would
    // show.
    SetActiveDriver(CommDriver::DigiDriver);
    commState.openSucceeded = true;
    commState.uartPort = 3;
    CommReset();
    EXPECT_EQ(ActiveDriver(), CommDriver::UartDriver);
    EXPECT_FALSE(commState.openSucceeded);
    EXPECT_FALSE(commState.fossilNoInit);
    EXPECT_FALSE(commState.fossilIsBnu);
    EXPECT_EQ(commState.uartPort, 1);
    EXPECT_EQ(commState.uartInSize, 2048);
    EXPECT_EQ(commState.uartOutSize, 2048);
    EXPECT_EQ(commState.fossilPort, 0);
    EXPECT_EQ(commState.digiPort, 0);
}

struct Selection {
    const char* label;
    // A plain function pointer without arguments. SelectUart fits as it is, while the other two
    // take a description and need the small wrappers below.
    void (*select)();
    // Which double should get the calls, looked up in the running fixture with this->*.
    PortDouble PortDispatchTest::*chosen;
    std::uint16_t expectedFossilPort;
    std::uint16_t expectedDigiPort;
};

void ChooseFossil() {
    std::string description;
    SelectFossil(description);
}
void ChooseDigi() {
    std::string description;
    SelectDigi(description);
}

// COM 2 everywhere: the UART keeps the COM number, FOSSIL and DigiBoard count from 0.
TEST_F(PortDispatchTest, EachSelectionRoutesEveryOperationToItsDriver) {
    const Selection selections[] = {
        {"FOSSIL", ChooseFossil, &PortDispatchTest::fossil, 1, 0},
        {"UART", SelectUart, &PortDispatchTest::uart, 0, 0},
        {"DigiBoard", ChooseDigi, &PortDispatchTest::digi, 0, 1},
    };
    for (const Selection& s : selections) {
        // Each round starts from the initial state, so the port numbers of the drivers not chosen
        // are still 0 when they are compared.
        CommReset();
        for (PortDouble* d : {&fossil, &uart, &digi}) d->ClearRecords();
        fossil.InstallAs(CommDriver::FossilDriver);
        uart.InstallAs(CommDriver::UartDriver);
        digi.InstallAs(CommDriver::DigiDriver);
        PortDouble& chosen = this->*s.chosen;
        // The input is queued before the selection, and clearing the records later leaves it in
        // place: ByteWaiting still finds the "Y".
        chosen.QueueInput("Y");
        s.select();
        // Drops whatever the selection itself logged, so that the log below starts at "open 2".
        chosen.ClearRecords();

        OpenPort(2);
        SetSpeed(19200);
        SendByte('h');
        SendByte('i');
        EXPECT_TRUE(ByteWaiting()) << s.label;
        EXPECT_EQ(ReceiveByte(), 'Y') << s.label;
        EXPECT_FALSE(ByteWaiting()) << s.label;
        EXPECT_EQ(ReceiveByte(), 0) << s.label;
        EXPECT_TRUE(CarrierPresent()) << s.label;
        PurgeOutput();
        DrainOutput();
        std::uint16_t a = 0, b = 0, c = 0, d = 0;
        std::string text = "kept";
        PortInfo(a, b, c, d, text);
        ClosePort(2);

        EXPECT_EQ(chosen.Sent(), "hi") << s.label;
        // Sent bytes are kept apart from the log, and the ByteWaiting, ReceiveByte and
        // CarrierPresent calls leave no entry in it.
        EXPECT_EQ(chosen.Log(), (std::vector<std::string>{"open 2", "speed 19200", "purge", "drain",
                                                          "info", "close 2"}))
            << s.label;
        EXPECT_TRUE(commState.openSucceeded) << s.label;
        // uartPort takes the COM number whichever driver is active; the other two change only for
        // their own driver.
        EXPECT_EQ(commState.uartPort, 2) << s.label;
        EXPECT_EQ(commState.fossilPort, s.expectedFossilPort) << s.label;
        EXPECT_EQ(commState.digiPort, s.expectedDigiPort) << s.label;
        for (PortDouble* other : {&fossil, &uart, &digi}) {
            if (other == &chosen) continue;
            EXPECT_TRUE(other->Log().empty() && other->Sent().empty()) << s.label;
        }
    }
}

// Every way the active driver or its contract changes reaches the next byte.
TEST_F(PortDispatchTest, TheNextByteGoesToTheDriverActiveNow) {
    std::string description;
    // The steps build on each other: each starts from the driver and contracts the one before it
    // left.
    const struct {
        const char* change;
        std::function<void()> make;
        PortDouble PortDispatchTest::*chosen;
    } steps[] = {
        {"at the start", [] {}, &PortDispatchTest::uart},
        {"SelectFossil", [&] { SelectFossil(description); }, &PortDispatchTest::fossil},
        {"SelectDigi", [&] { SelectDigi(description); }, &PortDispatchTest::digi},
        {"SelectUart", [] { SelectUart(); }, &PortDispatchTest::uart},
        {"SetActiveDriver", [] { SetActiveDriver(CommDriver::FossilDriver); }, &PortDispatchTest::fossil},
        {"the active contract replaced", [this] { digi.InstallAs(CommDriver::FossilDriver); }, &PortDispatchTest::digi},
        {"CommReset", [this] {
             // DigiBoard is made active first so that the return to the UART can be seen. All
             // three doubles are then put back in their own places, since the step before had one
             // behind the wrong driver.
             SetActiveDriver(CommDriver::DigiDriver);
             CommReset();
             fossil.InstallAs(CommDriver::FossilDriver);
             uart.InstallAs(CommDriver::UartDriver);
             digi.InstallAs(CommDriver::DigiDriver);
         }, &PortDispatchTest::uart},
    };
    for (const auto& step : steps) {
        step.make();
        // Clearing comes after the change, so only the byte sent below is counted.
        for (PortDouble* d : {&fossil, &uart, &digi}) d->ClearRecords();
        (this->*step.chosen).QueueInput("k");
        SendByte('x');
        EXPECT_TRUE(ByteWaiting()) << step.change;
        EXPECT_EQ(ReceiveByte(), 'k') << step.change;
        EXPECT_EQ((this->*step.chosen).Sent(), "x") << step.change;
        // One byte over all three doubles shows that it was not also sent to a driver that was
        // active earlier.
        EXPECT_EQ(fossil.Sent().size() + uart.Sent().size() + digi.Sent().size(), 1u) << step.change;
    }
}

TEST_F(PortDispatchTest, AnEmptyContractDoesAndReportsNothing) {
    SetDriverContract(CommDriver::UartDriver, PortDriverContract{});
    SelectUart();
    // Set to true so that the failed open is seen to clear it.
    commState.openSucceeded = true;
    OpenPort(1);
    EXPECT_FALSE(commState.openSucceeded);
    SendByte('x');
    EXPECT_FALSE(ByteWaiting());
    EXPECT_EQ(ReceiveByte(), 0);
    EXPECT_FALSE(CarrierPresent());
    SetSpeed(2400);
    PurgeOutput();
    DrainOutput();
    std::uint16_t a = 1, b = 2, c = 3, d = 4;
    std::string text = "kept";
    PortInfo(a, b, c, d, text);
    // With no driver function to fill it, PortInfo leaves the caller's text as it was.
    EXPECT_EQ(text, "kept");
    ClosePort(1);
}

TEST_F(PortDispatchTest, Com1IsPortZeroForFossilAndDigiAndOneForTheUart) {
    std::string description;
    SelectFossil(description);
    OpenPort(1);
    EXPECT_EQ(commState.fossilPort, 0);
    EXPECT_EQ(commState.uartPort, 1);
    SelectDigi(description);
    OpenPort(1);
    EXPECT_EQ(commState.digiPort, 0);
    SelectUart();
    OpenPort(1);
    // Three opens were made but the UART double logged one, so the first two went elsewhere.
    EXPECT_EQ(uart.Log(), (std::vector<std::string>{"open 1"}));
}

TEST_F(PortDispatchTest, OpenRecordsTheOutcome) {
    uart.SetOpenResult(false);
    SelectUart();
    OpenPort(5);
    EXPECT_FALSE(commState.openSucceeded);
    // The port number is recorded even though the open failed.
    EXPECT_EQ(commState.uartPort, 5);
    uart.SetOpenResult(true);
    OpenPort(1);
    EXPECT_TRUE(commState.openSucceeded);
}

struct BnuCase {
    const char* description;
    bool bnu;
};

TEST_F(PortDispatchTest, SelectFossilFindsBnuInAnyCaseAndKeepsTheText) {
    // The three letters must stand together: "bNu" counts, "B N U" does not.
    const BnuCase cases[] = {
        {"BNU FOSSIL driver 1.70", true},
        {"bnu fossil", true},
        {"Fossil by bNu", true},
        {"X00 FOSSIL driver", false},
        {"B N U", false},
        {"", false},
    };
    for (const BnuCase& c : cases) {
        fossil.SetDescription(c.description);
        // Starts with other text to show that it is replaced, even by an empty description.
        std::string description = "left over";
        SelectFossil(description);
        EXPECT_EQ(ActiveDriver(), CommDriver::FossilDriver);
        EXPECT_EQ(commState.fossilIsBnu, c.bnu) << c.description;
        EXPECT_EQ(description, c.description);
    }
}

TEST_F(PortDispatchTest, SelectDigiHandsOnTheDriversDescription) {
    std::string expected;
    // The expected text is asked from the driver directly, as it depends on what interrupt 14h
    // answers.
    DigiDescription(expected);
    std::string description = "left over";
    SelectDigi(description);
    EXPECT_EQ(ActiveDriver(), CommDriver::DigiDriver);
    EXPECT_EQ(description, expected);
    // The description does not come through the installed contract, so the double logs nothing.
    EXPECT_TRUE(digi.Log().empty());
}

TEST_F(PortDispatchTest, PortTableDefaultsAndOverride) {
    std::uint16_t base[kComPorts];
    std::uint8_t irq[kComPorts];
    GetPortTable(base, irq);
    EXPECT_EQ(std::vector<std::uint16_t>(base, base + kComPorts),
              (std::vector<std::uint16_t>{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
    EXPECT_EQ(std::vector<std::uint8_t>(irq, irq + kComPorts), (std::vector<std::uint8_t>{4, 3, 4, 3}));

    // Index 2 is COM3. Changing the caller's arrays has no effect on the active table until
    // SetPortTable is called.
    base[2] = 0x3E0;
    irq[2] = 5;
    SetPortTable(base, irq);
    EXPECT_EQ(ActivePortTable().base[2], 0x3E0);
    EXPECT_EQ(ActivePortTable().irq[2], 5);
    // GetPortTable keeps giving the defaults, whatever was installed.
    GetPortTable(base, irq);
    EXPECT_EQ(base[2], 0x3E8);
    // An installed table lasts until the reset, which brings the defaults back.
    CommReset();
    EXPECT_EQ(ActivePortTable().base[2], 0x3E8);
}

TEST(PortDouble, ScriptsCarrierLossAndReplies) {
    // No driver is selected here, so the test needs the UART driver to be the active one.
    PortDouble line;
    line.InstallAs(CommDriver::UartDriver);
    line.DropCarrierAfterSends(2);
    // The reply is queued while the byte is being sent, so it can be read as soon as SendByte
    // returns.
    line.OnSend([&](std::uint8_t byte) {
        if (byte == '?') line.QueueInput("!");
    });
    SendByte('?');
    EXPECT_TRUE(CarrierPresent());
    EXPECT_EQ(ReceiveByte(), '!');
    SendByte('b');
    // The second send reaches the limit of 2, so the carrier is gone from here on. After the first
    // it was still there.
    EXPECT_FALSE(CarrierPresent());
    EXPECT_EQ(line.CarrierChecks(), 2);
}

}  // namespace
