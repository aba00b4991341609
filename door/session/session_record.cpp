/*
 * Holds the shared session record; both resets restore its in-class member defaults.
 */
#include "door/session/session_record.h"

DoorSession doorSession;

void DoorSessionReset() { doorSession = DoorSession{}; }

void ResetRecordState() { DoorSessionReset(); }
