/*
 * Gives the answer for a dismissed box: mrCancel where Cancel is offered, otherwise mrNo or mrOk.
 */
#include "app/dialogs.h"

namespace sw {

TModalResult DismissResult(TMsgDlgButtons buttons) {
  switch (buttons) {
    case mbOK:
      return mrOk;
    case mbYesNo:
      return mrNo;
    case mbOKCancel:
    case mbYesNoCancel:
      return mrCancel;
  }
  return mrCancel;
}

}  // namespace sw
