// Program start: the application, its one window and the message loop. A folder named on the
// command line is opened as if it had been picked with "Folder".

#include <QApplication>
#include <QTimer>
#include <string>

#include "app/main_form.h"
#include "app/message_pump.h"
#include "app/qt_dialogs.h"
#include "codecs/register_codecs.h"

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Sheetwright");
  sw::TQtMessagePump pump;
  sw::TQtDialogs dialogs;
  sw::TForm1 Form1(dialogs);
  Form1.show();
  if (argc > 1) {
    const std::string folder = argv[1];
    QTimer::singleShot(0, &Form1, [&Form1, folder] { Form1.OpenFolder(folder); });
  }
  return app.exec();
}
