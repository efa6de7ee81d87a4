#pragma once
// The printer of the platform stand-in: pages of the device's printable area, drawn on a canvas
// at the device's resolution. TPrinter keeps the page being drawn as a white 24-bit bitmap and
// hands each finished page to its TPrinterDevice, the binding to a printing system (Qt's print
// support in app/print, a recording device in tests), so that nothing here knows one.
//
// One thread uses a printer at a time; the composer draws on it from the thread that calls it.

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/graphics.h"
#include "platform/types.h"

namespace sw {

// A printing system that cannot do what is asked (no printer, a file that cannot be written).
class EPrinterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPrinterDevice {
 public:
  virtual ~TPrinterDevice() = default;

  // Pixels per inch across and down.
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  // The printable area in device pixels.
  virtual TSize PrintableSize() const = 0;
  // Each raises EPrinterError on failure.
  virtual void BeginDocument(const std::string& title) = 0;
  // A finished page of PrintableSize, 24 bits, rows from the top.
  virtual void PrintPage(const TBitmap& page) = 0;
  virtual void EndDocument() = 0;
  // Drops the document (what a printing system has of it stays its own business).
  virtual void AbortDocument() = 0;
};

class TPrinter {
 public:
  explicit TPrinter(std::unique_ptr<TPrinterDevice> device);
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The document's name for the printing system; read by BeginDoc.
  std::string Title;

  int DpiX() const { return fDevice->DpiX(); }
  int DpiY() const { return fDevice->DpiY(); }
  // The printable area in device pixels.
  int PageWidth() const { return fDevice->PrintableSize().cx; }
  int PageHeight() const { return fDevice->PrintableSize().cy; }

  // Starts a document with a white first page; raises EPrinterError when already printing.
  void BeginDoc();
  // Hands the page drawn so far to the device and starts a white one.
  void NewPage();
  // Hands the last page to the device and ends the document.
  void EndDoc();
  // Ends the document without its current page; does nothing when not printing.
  void Abort();

  bool Printing() const { return fPage != nullptr; }
  bool Aborted() const { return fAborted; }
  // The page being drawn, counted from 1 (0 when not printing).
  int PageNumber() const { return fPageNumber; }
  // The canvas of the page being drawn; raises EPrinterError when not printing.
  TCanvas& Canvas();

 private:
  void RequirePrinting(const char* operation) const;
  void ClearPage();

  std::unique_ptr<TPrinterDevice> fDevice;
  std::unique_ptr<TBitmap> fPage;
  int fPageNumber = 0;
  bool fAborted = false;
};

}  // namespace sw
