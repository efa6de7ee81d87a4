#pragma once
// The ids of the file formats the registry knows (ioUnknown, ioTIFF, ioGIF, ioJPEG, ...).

#include "bitmap/file_type_ids.h"
