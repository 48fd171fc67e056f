// The tear-down check of every test: a failure it queued (testhooks::FailNext)
// and no call took fails it, so each row of a fault table proves that it
// reached the call it names. Linked into every test as an object, whose
// listener joins GoogleTest as the program starts.
#include <gtest/gtest.h>

#include "platform/testhooks.h"

namespace {

class UntakenFaultCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    for (const auto& untaken : testhooks::TakeUntakenFaults())
      ADD_FAILURE() << "the test queued " << untaken.second << " failure(s) of \""
                    << untaken.first << "\" that no call took";
  }
};

const bool g_checkJoined = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new UntakenFaultCheck);
  return true;
}();

}  // namespace
