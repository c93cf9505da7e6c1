// Every test of the binary starts from the editor's globals as the program
// is loaded (reset_editor_globals, the same reset start-up begins with), so
// no test depends on which ran before it.  A listener runs it before each
// test's fixture is made, and turns the fault injection off; fixtures then
// set only what they need.
#include <gtest/gtest.h>

#include "core/startup.hh"
#include "system/files.hh"
#include "system/services.hh"
#include "vm/heap.hh"

namespace {

class GlobalReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        reset_editor_globals();
        vm_faults = VmFaults{};
        file_faults = FileFaults{};
        memory_faults = MemoryFaults{};
    }
};

[[maybe_unused]] const bool installed =
    (::testing::UnitTest::GetInstance()->listeners().Append(new GlobalReset), true);

}  // namespace
