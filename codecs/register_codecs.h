#pragma once
// Registers every linked codec with the process-wide format registry. Called once at program
// start (later calls do nothing), before any thread loads or saves an image.

namespace sw {

void RegisterCodecs();

}  // namespace sw
