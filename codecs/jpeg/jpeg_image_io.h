#pragma once
// The JPEG entries of the front end: its common load and save wrappers with file type 3.

#include <string>

#include "platform/stream.h"

namespace sw {

class TImageIO;

bool LoadFromFileJpeg(TImageIO& io, const std::string& FileName);
bool LoadFromStreamJpeg(TImageIO& io, TStream& Stream);
void SaveToFileJpeg(TImageIO& io, const std::string& FileName);
void SaveToStreamJpeg(TImageIO& io, TStream& Stream);

}  // namespace sw
