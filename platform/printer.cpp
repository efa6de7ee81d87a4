/*
 * Turns a document into a run of page bitmaps for the device. The page bitmap doubles as the
 * printing state: it exists from BeginDoc until EndDoc or Abort, and one bitmap serves all pages
 * of a document. Calls therefore go BeginDoc, then drawing on Canvas with NewPage between pages,
 * then EndDoc or Abort, after which BeginDoc may start again.
 */
#include "platform/printer.h"

namespace sw {

TPrinter::TPrinter(std::unique_ptr<TPrinterDevice> device) : fDevice(std::move(device)) {
  if (fDevice == nullptr) throw EPrinterError("No printing device");
}

TPrinter::~TPrinter() {
  // A document left open is not printed half.
  if (Printing()) {
    try {
      Abort();
    } catch (...) {
    }
  }
}

void TPrinter::RequirePrinting(const char* operation) const {
  if (!Printing()) throw EPrinterError(std::string(operation) + ": printer is not printing");
}

void TPrinter::ClearPage() {
  TCanvas& canvas = fPage->Canvas();
  canvas.Brush.Color = clWhite;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect({0, 0, fPage->Width(), fPage->Height()});
}

void TPrinter::BeginDoc() {
  if (Printing()) throw EPrinterError("Printing in progress");
  const TSize size = fDevice->PrintableSize();
  if (size.cx < 1 || size.cy < 1) throw EPrinterError("The printer has no printable area");
  auto page = std::make_unique<TBitmap>();
  page->SetPixelFormat(pf24bit);
  page->SetSize(size.cx, size.cy);
  // fPage is set only after this call, so a device that throws here leaves the printer not
  // printing.
  fDevice->BeginDocument(Title);
  fPage = std::move(page);
  fAborted = false;
  fPageNumber = 1;
  ClearPage();
}

void TPrinter::NewPage() {
  RequirePrinting("NewPage");
  // When this throws, the page and its number stay as they were and the document remains open.
  fDevice->PrintPage(*fPage);
  ++fPageNumber;
  ClearPage();
}

void TPrinter::EndDoc() {
  RequirePrinting("EndDoc");
  // The document is over whether or not the device takes the last page.
  std::unique_ptr<TBitmap> page = std::move(fPage);
  fPageNumber = 0;
  try {
    fDevice->PrintPage(*page);
  } catch (...) {
    fDevice->AbortDocument();
    throw;
  }
  page.reset();
  fDevice->EndDocument();
}

void TPrinter::Abort() {
  if (!Printing()) return;
  fPage.reset();
  fPageNumber = 0;
  fAborted = true;
  fDevice->AbortDocument();
}

TCanvas& TPrinter::Canvas() {
  RequirePrinting("Canvas");
  return fPage->Canvas();
}

}  // namespace sw
