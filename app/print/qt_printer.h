#pragma once
// The platform's printer on Qt's print support: a system printer (the default one unless named)
// or a PDF file, at a fixed resolution. No Qt type appears here, so that callers stay free of
// Qt's headers.

#include <memory>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace sw {

struct TQtPrinterOptions {
  bool Pdf = false;          // a PDF file instead of a printer
  std::string PdfFile;       // the PDF's name (empty: only the page's geometry is asked for)
  std::string PrinterName;   // empty: the system's default printer
  std::string Paper = "a4";  // one of QtPaperNames()
  int Dpi = 300;
};

// A Qt application for printing where the program has none: an offscreen one unless
// QT_QPA_PLATFORM names a platform, so that printing needs no display.
class TQtPrintSession {
 public:
  TQtPrintSession();
  ~TQtPrintSession();
  TQtPrintSession(const TQtPrintSession&) = delete;
  TQtPrintSession& operator=(const TQtPrintSession&) = delete;

 private:
  struct TApp;
  std::unique_ptr<TApp> fApp;
};

// Raises EPrinterError for an unknown paper, a printer that is not there, or no printer at all.
// A PDF's pages are the whole paper; a printer's are its printable area. Needs a Qt application
// (TQtPrintSession).
std::unique_ptr<TPrinter> MakeQtPrinter(const TQtPrinterOptions& options);

// "a4", "letter", ...: the paper names MakeQtPrinter knows.
std::vector<std::string> QtPaperNames();
// The paper's size in points, 0 x 0 for an unknown name.
TSize QtPaperPoints(const std::string& paper);

}  // namespace sw
