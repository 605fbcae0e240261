// The test program's one QApplication.
#include "common/QtApplicationEnvironment.h"

namespace test_application {

QB_QT_TEST_APPLICATION("qb_saverbuild_tests")

}  // namespace test_application
