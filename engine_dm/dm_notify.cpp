// The notification thread: one queued notification a pass, a message to
// the main window for every natural segment end.
#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_internal.h"

void NotificationThread(void*) {
  while (runState.load() == Running) {
    // Without a usable event the wait returns at once; keep the pace of a
    // pass instead of spinning.
    if (WaitForSingleObject(notifyEvent, NOTIFY_WAIT_MS) == WAIT_FAILED) Sleep(NOTIFY_WAIT_MS);
    DMUS_NOTIFICATION_PMSG* message = NULL;
    // Errors and an empty queue alike end the pass.
    if (performance->GetNotificationPMsg(&message) != S_OK || message == NULL) continue;
    // Start, almost-end, loop and abort are passed over.
    if (message->dwNotificationOption == DMUS_NOTIFICATION_SEGEND)
      PostMessageA(notifyWindow, WM_SEGMENT_END, 0, 0);
    performance->FreePMsg((DMUS_PMSG*)message);
  }
  // The last thing the thread does: after this it touches nothing shared.
  runState.store(Stopped);
}
