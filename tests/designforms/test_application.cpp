// The test program's one QApplication.
#include "common/QtApplicationEnvironment.h"

QB_QT_TEST_APPLICATION("qb_designforms_tests")
