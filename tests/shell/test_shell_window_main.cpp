/*
 * Names the Qt application for the window smoke tests.
 */
#include "common/QtApplicationEnvironment.h"

QB_QT_TEST_APPLICATION("qb_shell_window_smoke")
