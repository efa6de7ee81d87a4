#pragma once
// Sheet output: the page count, the pages saved as image files one after the other, and a page
// drawn into a caller's bitmap. Units of these entry points are pixels.

#include <string>

#include "bitmap/sw_bitmap.h"
#include "platform/types.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/sheet_source.h"

namespace sw {

class TJobReaders;

// Pages for the images of source (the selected ones with printSelected and a grid).
int SheetPageCount(TSheetImageSource& source, bool printSelected, int columns, int rows);

// Draws page p on a 24-bit page of the job's size filled with its background and saves it to
// name through a fresh front end, with the job's JPEG quality and the format of the extension.
// A save that the front end reports as failed raises ESWException "Unable to save to <name>".
// readers: those of the job, when its pages are saved one after the other.
void SaveSheetPage(TSheetImageSource& source, TSheetHost& host, const TContactSheetJob& job,
                   const std::string& name, int p, TJobReaders* readers = nullptr);

// Every page (job.PageNo < 0) or the one page job.PageNo, then the finish.
void PrintSheetsToFile(TSheetImageSource& source, TSheetHost& host, const TContactSheetJob& job);

// Page job.PageNo drawn into dest (when not null), in units of dest's resolution; answers the
// page count.
int PrintSheetToBitmap(TSheetImageSource& source, TSheetHost& host, TSWBitmap* dest,
                       const TContactSheetJob& job);

}  // namespace sw
