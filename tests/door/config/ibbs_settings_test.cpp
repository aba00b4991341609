/*
 * Writes a control file, loads it with LoadIbbsSettings and checks the settings that come back. A
 * fault in the keys is not a failed load: the load succeeds, the mode falls to Off and the problem
 * text quotes the line at fault. Only a control file that is not there makes the load return
 * false.
 */
#include "door/config/ibbs_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_state.h"
#include "support/temp_dir.h"

namespace {

class IbbsSettingsTest : public ProgramTest {
protected:
    TempDir dir;

    // Starts from fresh settings each time, so nothing carries over between the cases of a table.
    IbbsSettings Load(const std::string& control) {
        dir.Write("MURVANE.DAT", control);
        IbbsSettings settings;
        EXPECT_TRUE(LoadIbbsSettings("MURVANE.DAT", settings));
        return settings;
    }
};

// Holds the address, post and read keys but no IBBS line, so each test puts its own mode in front.
constexpr const char* kComplete =
    "IBBSADDR 21:1/101.1\r\nIBBSPOST /var/spool/ftn/in\r\nIBBSREAD JAM /var/spool/ftn/msg/FSX_DAT\r\n";

TEST_F(IbbsSettingsTest, ACompleteSetUpSharesTheWall) {
    // Keys and the mode are read in any case and the area is put in capitals, but the password
    // keeps its case.
    IbbsSettings s = Load(std::string("; shared\r\nibbs both\r\nBBSNAME |09Tobrell Board\r\n") + kComplete +
                          "IbbsArea fsx_dat\r\nIBBSPASSWORD Secr3t\r\n");
    EXPECT_EQ(s.mode, IbbsMode::Both);
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.address, (FtnAddress{21, 1, 101, 1}));
    EXPECT_EQ(s.area, "FSX_DAT");
    EXPECT_EQ(s.postDir, "/var/spool/ftn/in");
    EXPECT_EQ(s.password, "Secr3t");
    EXPECT_EQ(s.readKind, IbbsReadKind::Jam);
    EXPECT_EQ(s.readPath, "/var/spool/ftn/msg/FSX_DAT");
    EXPECT_EQ(s.bbsName, "|09Tobrell Board");
}

TEST_F(IbbsSettingsTest, WithoutTheKeysTheWallIsThisBoardsAlone) {
    IbbsSettings s = Load("BBSTYPE DOORSYS\r\n");
    EXPECT_EQ(s.mode, IbbsMode::Off);
    EXPECT_EQ(s.problem, "");
    // The area has a default even when no key sets it.
    EXPECT_EQ(s.area, "FSX_DAT");
}

TEST_F(IbbsSettingsTest, WhatIsNotUnderstoodTurnsTheSharingOffAndSaysWhich) {
    struct Case {
        std::string control;
        std::string problem;
    };
    // A bad value quotes its own line; a missing key has none, so the IBBS line is quoted instead.
    // "toolongpw" has 9 characters, one too many.
    const Case cases[] = {
        {"IBBS ON\r\n", "IBBS takes OFF, SEND or BOTH in the line \"IBBS ON\""},
        {"IBBS SEND\r\nIBBSADDR 21:1\r\nIBBSPOST /p\r\n",
         "IBBSADDR takes an address such as 21:1/101.1 in the line \"IBBSADDR 21:1\""},
        {"IBBS SEND\r\nIBBSPOST /p\r\n", "IBBS needs IBBSADDR in the line \"IBBS SEND\""},
        {"IBBS SEND\r\nIBBSADDR 21:1/1\r\n", "IBBS needs IBBSPOST in the line \"IBBS SEND\""},
        {"IBBS BOTH\r\nIBBSADDR 21:1/1\r\nIBBSPOST /p\r\n",
         "IBBS BOTH needs IBBSREAD in the line \"IBBS BOTH\""},
        {"IBBS BOTH\r\nIBBSADDR 21:1/1\r\nIBBSPOST /p\r\nIBBSREAD SMB /x\r\n",
         "IBBSREAD takes JAM <base> or PKT <directory> in the line \"IBBSREAD SMB /x\""},
        {std::string("IBBS SEND\r\n") + kComplete + "IBBSPASSWORD toolongpw\r\n",
         "IBBSPASSWORD takes at most 8 characters in the line \"IBBSPASSWORD toolongpw\""},
    };
    for (const Case& c : cases) {
        IbbsSettings s = Load(c.control);
        EXPECT_EQ(s.mode, IbbsMode::Off) << c.control;
        EXPECT_EQ(s.problem, c.problem) << c.control;
    }
}

TEST_F(IbbsSettingsTest, SendNeedsNoReadPlace) {
    // SEND does not require IBBSREAD, but one that is given is still parsed. The address also
    // passes without a point.
    IbbsSettings s = Load("IBBS SEND\r\nIBBSADDR 21:1/101\r\nIBBSPOST /p\r\nIBBSREAD PKT /var/spool/door\r\n");
    EXPECT_EQ(s.mode, IbbsMode::Send);
    EXPECT_EQ(s.readKind, IbbsReadKind::Pkt);
    EXPECT_EQ(s.readPath, "/var/spool/door");
}

TEST_F(IbbsSettingsTest, AMissingControlFileIsSaid) {
    IbbsSettings s;
    EXPECT_FALSE(LoadIbbsSettings("MURVANE.DAT", s));
}

}  // namespace
