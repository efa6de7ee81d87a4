// Program start: the application, its one window and the message loop.

#include <QApplication>

#include "app/main_form.h"
#include "app/message_pump.h"
#include "app/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Sheetwright");
  sw::TQtMessagePump pump;
  sw::TQtDialogs dialogs;
  sw::TForm1 Form1(dialogs);
  Form1.show();
  return app.exec();
}
