// One QApplication for the whole test binary, with the UI thread's message queue drained by its
// event loop as in the program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <memory>

#include "app/message_pump.h"
#include "codecs/register_codecs.h"

namespace {

QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform warns about every top-level widget it shows; that says nothing here.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  if (gDefaultHandler) gDefaultHandler(type, context, message);
}

class TQtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    sw::RegisterCodecs();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gDefaultHandler = qInstallMessageHandler(QuietHandler);
    fApp = std::make_unique<QApplication>(fArgc, fArgv);
    fPump = std::make_unique<sw::TQtMessagePump>();
  }
  void TearDown() override {
    fPump.reset();
    fApp.reset();
    qInstallMessageHandler(gDefaultHandler);
  }

 private:
  int fArgc = 1;
  char fName[16] = "app_tests";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QApplication> fApp;
  std::unique_ptr<sw::TQtMessagePump> fPump;
};

// GoogleTest takes ownership of registered environments.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(std::make_unique<TQtEnvironment>().release());

}  // namespace
