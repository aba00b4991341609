// The main() of every unit-test program: Google Test's, with the program's layers reset
// around each test and the machine's UARTs checked after every port access.
#include <gtest/gtest.h>

#include "platform/pc/machine.h"
#include "support/program_state.h"

namespace {

void ReportUartState(int com, const char* fault) { ADD_FAILURE() << "COM" << com << ": " << fault; }

class ResetAroundEachTest : public ::testing::EmptyTestEventListener {
    // The checks outlive MachineReset; a test may turn them off, the next has them again.
    void OnTestStart(const ::testing::TestInfo&) override {
        ResetProgramState();
        MachineCheckEveryAccess(ReportUartState);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetProgramState(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAroundEachTest);
    return RUN_ALL_TESTS();
}
