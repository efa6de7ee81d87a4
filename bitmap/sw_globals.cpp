/*
 * Keeps the settings in a function-local static, built before any use.
 */
#include "bitmap/sw_globals.h"

namespace sw {

TSWGlobalSettings& SWGlobalSettings() {
  static TSWGlobalSettings settings;
  return settings;
}

}  // namespace sw
