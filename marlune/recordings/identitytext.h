#pragma once

#include "evaluation/testresult.h"

// Reads the identity block that bring-up shows and logs: the model line(s), then VID, PID,
// PVN, MaxPointNum, SID and FID lines. The labels may be translated; the values are read by
// position and form. Missing parts stay empty.
FrameIdentity parseIdentityText(const QString &text);
