/*
 * Keeps one set of defaults for the process and copies it whole under a mutex, so no reader sees a
 * half-written set.
 */
#include "bitmap/io_params_defaults.h"

#include <mutex>

namespace sw {

namespace {

struct DefaultsStore {
  std::mutex mutex;
  TIOParamDefaults values;
};

DefaultsStore& Store() {
  // Built on first use, which the language makes thread-safe.
  static DefaultsStore store;
  return store;
}

}  // namespace

TIOParamDefaults IOParamDefaults() {
  DefaultsStore& store = Store();
  std::lock_guard lock(store.mutex);
  return store.values;
}

void SetIOParamDefaults(const TIOParamDefaults& defaults) {
  DefaultsStore& store = Store();
  std::lock_guard lock(store.mutex);
  store.values = defaults;
}

}  // namespace sw
