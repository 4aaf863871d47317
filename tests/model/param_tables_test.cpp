#include "model/ParamInfo.h"
#include <gtest/gtest.h>
TEST (ParamTables, Placeholder) { EXPECT_STREQ (rmx::padParamInfo (0).id, "volume"); }
