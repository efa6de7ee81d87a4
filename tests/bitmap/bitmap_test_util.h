#pragma once
// Helpers of the bitmap tests: a private temporary folder for the temp-file settings, and a
// look at the process's open descriptors.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bitmap/sw_globals.h"
#include "tests/support/temp_dir.h"

namespace sw::test {}  // namespace sw::test
