/*
 * Holds one row of expected values for each file dialog and compares a recorded dialog with a row.
 * The checks are EXPECTs, so one run reports every field that differs.
 */
#include "tests/support/dialog_checks.h"

#include <gtest/gtest.h>

// The length is given because a plain C string would end at the first NUL: 5 + 19 + 9 + 4 = 37
// bytes, each part counted with its NUL.
const ExpectedDialog kMidiOpenDialog = {
    "MIDI OPEN", false, 0x1800, std::string("MIDI\0*.mid;*.midi;*.rmi\0All File\0*.*\0", 37),
    "", 256, 64, ""};
const ExpectedDialog kListOpenDialog = {
    "LIST OPEN", false, 0x1800, std::string("Sonrel_List(*.snl)\0*.snl\0", 25), "*.snl", 256, 0, ""};
const ExpectedDialog kEditorAddDialog = {
    "ADD", false, 0x00081A00, std::string("MIDI\0*.mid;*.midi;*.rmi\0", 24), "*.mid;*.midi;*.rmi",
    512, 0, ""};
const ExpectedDialog kEditorOpenDialog = {
    "OPEN", false, 0x1800, std::string("Sonrel_List(*.snl)\0*.snl\0", 25), "*.snl", 512, 0, ""};
const ExpectedDialog kEditorSaveDialog = {
    "OK", true, 0x0006, std::string("Sonrel_List(*.snl)\0*.snl\0All File\0*.*\0", 38), "", 512, 0,
    "snl"};

void ExpectDialog(const testhooks::DialogRecord& shown, const ExpectedDialog& expected, HWND owner) {
  SCOPED_TRACE(std::string("the dialog of ") + expected.command);
  EXPECT_EQ(shown.save, expected.save);
  EXPECT_EQ(shown.owner, owner);
  EXPECT_EQ(shown.structSize, 76u);
  EXPECT_EQ(shown.flags, expected.flags);
  EXPECT_EQ(shown.filter, expected.filter);
  EXPECT_EQ(shown.filterIndex, 1u);
  EXPECT_EQ(shown.initialFile, expected.initialFile);
  EXPECT_EQ(shown.maxFile, expected.maxFile);
  EXPECT_EQ(shown.hasFileTitle, expected.maxFileTitle != 0);
  // A row without a file-title buffer leaves the recorded size unchecked.
  if (expected.maxFileTitle != 0) {
    EXPECT_EQ(shown.maxFileTitle, expected.maxFileTitle);
  }
  EXPECT_EQ(shown.defaultExtension, expected.defaultExtension);
}
