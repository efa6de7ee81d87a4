#pragma once
// Helpers shared by convert and info: opening an input for reading and describing a format.

#include <string>

#include "bitmap/sw_types.h"

namespace sw {
class TImageIO;
}

namespace sw::cli {

// The format of an existing file, by content, else by its extension. Raises ECliFailure when
// the file cannot be opened or its format is not one we can read.
TIOFileType ReadableFormatOfFile(const std::string& fileName);

// Why the last load or save of io failed, in the words of TImageIO::LastError.
std::string FailureReason(const TImageIO& io);

// "FILE: format, W x H, depth, resolution, frames" from the parameters of a load.
std::string DescribeImage(const std::string& fileName, const TImageIO& io);

}  // namespace sw::cli
