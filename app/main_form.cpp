#include "app/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "app/app_icon.h"
#include "app/desktop_path.h"
#include "app/dialogs.h"
#include "app/image_mview_widget.h"
#include "app/image_view_widget.h"
#include "app/screen.h"
#include "platform/message_queue.h"
#include "worker/background_worker.h"

namespace sw {
namespace {

constexpr int kClientWidth = 796;
constexpr int kClientHeight = 487;
constexpr int kRowHeight = 41;   // the top and bottom panels
constexpr int kStripHeight = 4;  // the maroon strips beside them
constexpr int kGridWidth = 185;
constexpr int kSplitterWidth = 5;
// The least the window shrinks to: the middle keeps one whole cell of the grid, and the labels
// keep this much room before the "Close" buttons.
constexpr int kMinMiddleHeight = 110;
constexpr int kLabelGap = 8;
constexpr int kLinkGap = 12;  // between the status line and "Open folder"
constexpr const char* kStopAndCloseQuestion =
    "A contact sheet is being written. Stop it and close?";

// The longest texts the two label rows show.
constexpr const char* kWidestSelectedCount = "Selected: 00000";
constexpr const char* kStatusTextsBeside[] = {"Operation complete...", "Operation cancelled..."};
constexpr const char* kStatusTextsAlone[] = {"Printing Contact Sheets...",
                                             "Nothing to print: no image is selected",
                                             "Nothing to print: the folder has no images"};

QPushButton* CreateButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* button = new QPushButton(caption, parent);  // owned by its parent widget
  button->setObjectName(name);
  button->setGeometry(x, y, 75, 25);
  return button;
}

}  // namespace

TForm1::TForm1(TDialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      fScreenSize([] {
        return TSize{TScreen::Width(), TScreen::Height()};
      }),
      fOpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      fDialogs(dialogs),
      fUiQueue(TMessageQueue::ForCurrentThread()) {
  setObjectName("Form1");
  setWindowTitle("Sheetwright with A Background Thread");
  setWindowIcon(CreateApplicationIcon());
  QFont font("Tahoma");
  // Where Tahoma itself is missing, a substitute of similar width keeps the captions inside the
  // controls laid out for it.
  font.setFamilies({"Tahoma", "Liberation Sans", "Arial"});
  font.setPixelSize(11);  // height -11: the character height in pixels
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColorFromTColor(clBtnFace));
  setPalette(pal);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);
  CreateControls();
  setMinimumSize(MinimumClientSize());
  fAlignment.Apply(rect());
  PlaceAtDesktopCentre();

  fPreviousReportHook = SetExceptionReportHook(
      [this](const std::string& description) { ReportException(description); });
  Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  // A window destroyed without being closed still must not leave its job running.
  Guarded([this] {
    StopWorker();
    FormDestroy(this);
  });
  // The grid goes after the labels it updates.
  ImageMView1->View().OnSelectionChanged = nullptr;
  SetExceptionReportHook(std::move(fPreviousReportHook));
}

void TForm1::CreateControls() {
  CreateTopPanel();
  Panel5 = new TPanel(this, "Panel5", clMaroon, false);
  Panel5->resize(kClientWidth, kStripHeight);
  CreateBottomPanel();
  Panel3 = new TPanel(this, "Panel3", clMaroon, false);
  Panel3->resize(kClientWidth, kStripHeight);

  CreateGrid();
  ImageView1 = new TImageViewWidget(this);
  ImageView1->setObjectName("ImageView1");
  ImageView1->SetLegacyBitmap(true);
  Splitter1 = new TSplitter(this, "Splitter1", clMaroon, ImageMView1, ImageView1);
  Splitter1->resize(kSplitterWidth, Splitter1->height());
  Splitter1->OnMoved = [this] { fAlignment.Apply(rect()); };

  fAlignment.Add(Panel1, alTop);
  fAlignment.Add(Panel5, alTop);
  fAlignment.Add(Panel2, alBottom);
  fAlignment.Add(Panel3, alBottom);
  fAlignment.Add(ImageMView1, alLeft);
  fAlignment.Add(Splitter1, alLeft);
  fAlignment.Add(ImageView1, alClient);
}

// The grid's settings and event bindings of the form.
void TForm1::CreateGrid() {
  ImageMView1 = new TImageMViewWidget(this);
  ImageMView1->setObjectName("ImageMView1");
  ImageMView1->resize(kGridWidth, ImageMView1->height());
  TImageMView& grid = ImageMView1->View();
  grid.SetStoreType(swtNormal);
  grid.SetEnableMultiSelect(true);
  grid.SetMultiSelectionOptions(0);
  grid.SetGridWidth(1);
  grid.SetDefaultTopText(swdtNone);
  grid.SetDefaultBottomText(swdtNone);
  grid.SetDefaultInfoText(swdtNone);
  grid.SetThumbnailDisplayFilter(rfNone);
  // A cell needs the picture at its own size only; the whole image is loaded when it is asked
  // for (the image view, the contact sheet).
  grid.SetDisplayCopyOnlyLoads(true);
  ImageMView1->SetTextMargin(0);
  ImageMView1->SetThumbnailsBorderWidth(0);
  ImageMView1->SetBackground(clBtnFace);
  ImageMView1->SetThumbnailsBackground(clBtnFace);
  ImageMView1->SetThumbnailsBackgroundSelected(clBtnFace);

  ImageMView1->OnMouseDown = [this](QObject* sender, TMouseButton button, TShiftState shift, int x,
                                    int y) {
    Guarded([&] { ImageMView1MouseDown(sender, button, shift, x, y); });
  };
  grid.OnImageSelect = [this](TObject* sender, int idx) {
    Guarded([&] { ImageMView1ImageSelect(sender, idx); });
  };
  grid.OnImageDeselect = [this](TObject* sender, int idx) {
    Guarded([&] { ImageMView1ImageDeselect(sender, idx); });
  };
  grid.OnAllDisplayed = [this](TObject* sender) {
    Guarded([&] { ImageMView1AllDisplayed(sender); });
  };
  // The count and the tick follow every change of the selection: fills, clears and keys too.
  grid.OnSelectionChanged = [this](TObject*) { Guarded([this] { ShowSelectedCount(); }); };
  grid.SetOnProgress([this](TObject* sender, int per) { ImageMView1Progress(sender, per); });
  grid.SetOnFinishWork([this](TObject* sender) { ImageMView1FinishWork(sender); });
}

void TForm1::CreateTopPanel() {
  Panel1 = new TPanel(this, "Panel1", clBtnFace, true);
  Panel1->resize(kClientWidth, kRowHeight);
  Folder1 = CreateButton(Panel1, "Folder1", "Folder", 4, 8);
  Fill1 = CreateButton(Panel1, "Fill1", "Fill", 85, 8);
  PrintToFile1 = CreateButton(Panel1, "PrintToFile1", "PrintToFile", 166, 8);
  Abort1 = CreateButton(Panel1, "Abort1", "Abort", 247, 8);
  PrintSelected1 = new QCheckBox("Print Selected", Panel1);
  PrintSelected1->setObjectName("PrintSelected1");
  PrintSelected1->setGeometry(338, 12, 97, 17);
  LabelSelectedCount1 = new TLabel(Panel1, "LabelSelectedCount1", "Selected:", 430, 14);
  Close1 = CreateButton(Panel1, "Close1", "Close", 715, 8);
  Panel1->AnchorTopRight(Close1);

  BindButton(Folder1, &TForm1::Folder1Click);
  BindButton(Fill1, &TForm1::Fill1Click);
  BindButton(PrintToFile1, &TForm1::PrintToFile1Click);
  BindButton(Abort1, &TForm1::Abort1Click);
  BindButton(Close1, &TForm1::Close1Click);
}

void TForm1::CreateBottomPanel() {
  Panel2 = new TPanel(this, "Panel2", clBtnFace, true);
  Panel2->resize(kClientWidth, kRowHeight);
  ProgressBar1 = new TProgressBar(Panel2, "ProgressBar1");
  ProgressBar1->setGeometry(10, 12, 150, 17);
  LabelImages1 = new TLabel(Panel2, "LabelImages1", "Images:", 200, 12);
  LabelStatus1 = new TLabel(Panel2, "LabelStatus1", "Status:", 332, 12);
  OpenFolder1 = new QLabel(Panel2);
  OpenFolder1->setObjectName("OpenFolder1");
  OpenFolder1->setTextFormat(Qt::RichText);
  OpenFolder1->setText("<a href=\"folder\">Open folder</a>");
  OpenFolder1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  OpenFolder1->adjustSize();
  OpenFolder1->hide();
  connect(OpenFolder1, &QLabel::linkActivated, this,
          [this] { Guarded([this] { OpenJobFolder(); }); });
  Close2 = CreateButton(Panel2, "Close2", "Close", 715, 8);
  Panel2->AnchorTopRight(Close2);
  BindButton(Close2, &TForm1::Close1Click);
}

void TForm1::PlaceOpenFolderLink() {
  OpenFolder1->move(LabelStatus1->geometry().right() + 1 + kLinkGap, LabelStatus1->y());
}

QSize TForm1::MinimumClientSize() const {
  const QFontMetrics top(LabelSelectedCount1->font());
  const QFontMetrics bottom(LabelStatus1->font());
  int status = 0;
  for (const char* text : kStatusTextsAlone) {
    status = std::max(status, bottom.horizontalAdvance(text));
  }
  for (const char* text : kStatusTextsBeside) {
    status = std::max(status, bottom.horizontalAdvance(text) + kLinkGap + OpenFolder1->width());
  }
  const int labels =
      std::max(LabelSelectedCount1->x() + top.horizontalAdvance(kWidestSelectedCount),
               LabelStatus1->x() + status);
  const int closeRoom = kClientWidth - Close1->x();  // the button and its distance to the edge
  const int width = std::min(kClientWidth, labels + kLabelGap + closeRoom);
  const int height = 2 * (kRowHeight + kStripHeight) + kMinMiddleHeight;
  return {width, height};
}

void TForm1::PlaceAtDesktopCentre() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
}

void TForm1::BindButton(QPushButton* button, void (TForm1::*handler)(QObject*)) {
  connect(button, &QPushButton::clicked, this,
          [this, button, handler] { Guarded([&] { (this->*handler)(button); }); });
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowExceptionReport(e.what());
  }
}

void TForm1::ReportException(const std::string& description) {
  fUiQueue->Send([this, &description] { fDialogs.ShowExceptionReport(description); });
}

void TForm1::ApplyOnUiThread(const std::function<void()>& change) {
  if (fUiQueue->IsOwnerThread()) {
    change();
  } else {
    fUiQueue->Send(change);
  }
}

void TForm1::StopWorker() {
  if (BackgroundWorker1 && BackgroundWorker1->IsWorking()) {
    BackgroundWorker1->Cancel();
    BackgroundWorker1->WaitFor();
  }
}

void TForm1::FormCreate(QObject* /*Sender*/) {
  AAbort = false;
  AThumbnailCount = 0;
  // The worker comes before the desktop folder, so that a window whose desktop folder cannot be
  // found still runs jobs and closes cleanly.
  BackgroundWorker1 = std::make_unique<TBackgroundWorker>("BackgroundWorker1");
  BackgroundWorker1->OnWork = [this](TBackgroundWorker& w) { BackgroundWorker1Work(w); };
  BackgroundWorker1->OnWorkComplete = [this](TBackgroundWorker& w, bool cancelled) {
    BackgroundWorker1WorkComplete(w, cancelled);
  };
  AFolder = GetDesktopPath();
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& Action) {
  if (!BackgroundWorker1 || !BackgroundWorker1->IsWorking()) return;
  if (fCloseWhenStopped || !AskToStopJobBeforeClosing()) Action = caNone;
}

// Answers whether the window may close now. On Yes the job is stopped as "Abort" stops it, but
// without waiting here: the window keeps painting, and closes once the job's completion arrives.
bool TForm1::AskToStopJobBeforeClosing() {
  const TModalResult answer =
      fDialogs.MessageBox("Sheetwright", kStopAndCloseQuestion, mbYesNo, miQuestion);
  if (answer != mrYes) return false;
  // The job may have ended while the question was open.
  if (!BackgroundWorker1->IsWorking()) return true;
  AAbort = true;
  BackgroundWorker1->Cancel();
  fCloseWhenStopped = true;
  Panel1->setEnabled(false);
  Panel2->setEnabled(false);
  return false;
}

void TForm1::FormDestroy(QObject* /*Sender*/) {
  BackgroundWorker1.reset();
}

void TForm1::FormKeyDown(QObject* /*Sender*/, int& Key, TShiftState /*Shift*/) {
  if (Key != VK_ESCAPE) return;
  AAbort = true;
  if (BackgroundWorker1) BackgroundWorker1->Cancel();
  ProgressBar1->SetPosition(0);
  TScreen::SetCursor(crDefault);
}

void TForm1::Close1Click(QObject* /*Sender*/) {
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  TCloseAction action = caHide;
  Guarded([&] { FormClose(this, action); });
  if (action == caNone) {
    event->ignore();
  } else {
    event->accept();
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Keys that a focused control leaves unhandled reach us by propagation. Of those only Esc
  // during a job is ours, since after any click some control holds the focus and the job
  // could not be stopped from the keyboard otherwise; without a focused control every key is.
  int key = VirtualKeyFromQt(event->key());
  const QWidget* focused = focusWidget();
  const bool stopsJob = key == VK_ESCAPE && BackgroundWorker1 && BackgroundWorker1->IsWorking();
  if (focused && focused != this && !stopsJob) {
    event->ignore();
    return;
  }
  Guarded([&] { FormKeyDown(this, key, ShiftStateFromQt(event->modifiers())); });
  if (key == VK_ESCAPE) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fAlignment.Apply(rect());
}

}  // namespace sw
