/*
 * Prints page bitmaps, or writes them to a PDF, with a QPainter on a QPrinter. MakeQtPrinter
 * checks the options, sets up the QPrinter and hands it to a TQtPrinterDevice for the TPrinter it
 * returns. The device opens the painter in BeginDocument, draws one bitmap per PrintPage and
 * closes the painter in EndDocument or AbortDocument. A Qt application has to exist before a
 * printer is made, and TQtPrintSession creates one if the program has none.
 */
#include "app/print/qt_printer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sw {

namespace {

struct TPaper {
  const char* Name;
  QPageSize::PageSizeId Id;
};

constexpr TPaper kPapers[] = {
    {"a3", QPageSize::A3},           {"a4", QPageSize::A4},
    {"a5", QPageSize::A5},           {"a6", QPageSize::A6},
    {"b5", QPageSize::B5},           {"letter", QPageSize::Letter},
    {"legal", QPageSize::Legal},     {"ledger", QPageSize::Ledger},
    {"tabloid", QPageSize::Tabloid}, {"executive", QPageSize::Executive},
};

const TPaper* FindPaper(const std::string& name) {
  for (const TPaper& p : kPapers)
    if (name == p.Name) return &p;
  return nullptr;
}

class TQtPrinterDevice final : public TPrinterDevice {
 public:
  TQtPrinterDevice(std::unique_ptr<QPrinter> printer, std::string target)
      : fPrinter(std::move(printer)), fTarget(std::move(target)) {}

  int DpiX() const override { return fPrinter->resolution(); }
  int DpiY() const override { return fPrinter->resolution(); }
  TSize PrintableSize() const override {
    // In device pixels at the current resolution: letter paper without margins is 612 x 792
    // points, so 2550 x 3300 pixels at 300 dpi.
    const QRect r = fPrinter->pageLayout().paintRectPixels(fPrinter->resolution());
    return {r.width(), r.height()};
  }

  void BeginDocument(const std::string& title) override {
    fPrinter->setDocName(QString::fromStdString(title));
    if (!fPainter.begin(fPrinter.get())) throw EPrinterError("Cannot print to " + fTarget);
    // Without it the PDF engine stores pages as JPEG.
    fPainter.setRenderHint(QPainter::LosslessImageRendering);
    fPages = 0;
  }

  void PrintPage(const TBitmap& page) override {
    // Beginning the painter has already opened the first page, so a new one is started only from
    // the second bitmap on; otherwise the document would open with a blank page.
    if (fPages > 0 && !fPrinter->newPage())
      throw EPrinterError("Cannot start a page on " + fTarget);
    QImage image(page.Width(), page.Height(), QImage::Format_BGR888);
    if (image.isNull()) throw EPrinterError("Not enough memory for a page of " + fTarget);
    // Three bytes a pixel in blue, green, red order, so the page must be a 24-bit bitmap. Rows are
    // copied singly because QImage pads each to 4 bytes: 5 pixels take 15 bytes of a 16-byte row.
    const std::size_t rowBytes = static_cast<std::size_t>(page.Width()) * 3;
    for (int y = 0; y < page.Height(); ++y)
      std::memcpy(image.scanLine(y), page.ScanLine(y), rowBytes);
    fPainter.drawImage(QPoint(0, 0), image);
    ++fPages;
  }

  void EndDocument() override {
    if (!fPainter.end()) throw EPrinterError("Cannot finish the document on " + fTarget);
  }

  void AbortDocument() override {
    // Aborted while the painter is still active, since ending the painter first would finish the
    // document normally.
    fPrinter->abort();
    if (fPainter.isActive()) fPainter.end();
  }

 private:
  std::unique_ptr<QPrinter> fPrinter;
  std::string fTarget;
  // Declared after fPrinter so that it is destroyed first; a QPainter must not outlive the device
  // it paints on.
  QPainter fPainter;
  int fPages = 0;
};

}  // namespace

struct TQtPrintSession::TApp {
  // QGuiApplication refers to argc and argv for its whole life, so they are kept beside it, and
  // app comes last to be destroyed before them.
  int argc = 1;
  char name[16] = "sheetwright";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
};

// Qt's notes about its environment (no XDG_RUNTIME_DIR, fonts) are not the command's errors.
static void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

TQtPrintSession::TQtPrintSession() {
  // fApp stays null here, so the destructor leaves the program's own application alone.
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler(QuietQtMessages);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // The platform is chosen while the QGuiApplication is constructed, so the variable must be set
  // before that. An empty value counts as unset, and the 1 lets setenv replace it.
  if (platform == nullptr || *platform == '\0') ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  fApp = std::make_unique<TApp>();
  fApp->app = std::make_unique<QGuiApplication>(fApp->argc, fApp->argv);
}

TQtPrintSession::~TQtPrintSession() = default;

std::unique_ptr<TPrinter> MakeQtPrinter(const TQtPrinterOptions& options) {
  const TPaper* paper = FindPaper(options.Paper);
  if (paper == nullptr) throw EPrinterError("Unknown paper \"" + options.Paper + "\"");
  if (options.Dpi < 1) throw EPrinterError("A resolution below 1 dpi");
  std::string target;
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (options.Pdf) {
    target = options.PdfFile;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(options.PdfFile));
    // Full page and zero margins make the paint rectangle the whole sheet, which is what
    // PrintableSize then reports.
    printer->setFullPage(true);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  } else {
    const QPrinterInfo info =
        options.PrinterName.empty()
            ? QPrinterInfo::defaultPrinter()
            : QPrinterInfo::printerInfo(QString::fromStdString(options.PrinterName));
    if (info.isNull())
      throw EPrinterError(options.PrinterName.empty()
                              ? std::string("No default printer")
                              : "No printer named \"" + options.PrinterName + "\"");
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    target = info.printerName().toStdString();
  }
  printer->setResolution(options.Dpi);
  printer->setPageSize(QPageSize(paper->Id));
  return std::make_unique<TPrinter>(std::make_unique<TQtPrinterDevice>(std::move(printer), target));
}

std::vector<std::string> QtPaperNames() {
  std::vector<std::string> names;
  for (const TPaper& p : kPapers) names.emplace_back(p.Name);
  return names;
}

TSize QtPaperPoints(const std::string& paper) {
  const TPaper* p = FindPaper(paper);
  if (p == nullptr) return {};
  const QSize points = QPageSize(p->Id).sizePoints();
  return {points.width(), points.height()};
}

}  // namespace sw
