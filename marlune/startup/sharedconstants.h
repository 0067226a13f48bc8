#pragma once

#include "settings/channelsets.h"

#include <QString>

#include <array>

// Locale names selected by the -L language index: 0 "en_US", 1 "zh_CN".
extern const std::array<const char *, 2> kLocaleNames;

// Name of the message that asks the maker's resident service applications to close.
inline constexpr char kSelfCloseMessageName[] = "UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181";

// Identifier of the self-close message on this display, registered once on first use.
// 0 when there is no X11 display; then no service window can be reached either.
quint32 selfCloseMessageId();
