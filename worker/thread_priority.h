#pragma once
// Maps the worker's thread priorities onto Linux nice values of the calling thread.

#include "worker/background_worker.h"

namespace sw {

// The change of the nice value that priority asks for, relative to the thread's current one
// (tpNormal keeps it).
int NiceOffset(TThreadPriority priority);

// Gives the calling thread the priority. Raising it needs privileges an ordinary process lacks;
// then the thread keeps its current priority, which is not an error.
void ApplyThreadPriority(TThreadPriority priority);

}  // namespace sw
