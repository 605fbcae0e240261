// The test program's one QApplication (on the X server of xvfb-run).
#include "common/QtApplicationEnvironment.h"

QB_QT_TEST_APPLICATION("qb_realuse_tests")
